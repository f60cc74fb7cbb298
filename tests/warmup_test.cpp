// The start's helper threads: each ends on every path out of its scope, the
// locale is the environment's before fontconfig's thread starts, and the
// image plugins that one thread loaded serve the main thread afterwards.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <link.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "font_warmup.h"
#include "helper_thread.h"
#include "image_format_warmup.h"

// The calls to fontconfig's FcInit in this program come here first: the
// executable's definition goes before the library's. Each finished call is
// counted by the thread it ran on, then passed on to the library.
namespace {

struct FontSetUps {
  std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<int> on_main = 0;
  std::atomic<int> elsewhere = 0;
};

FontSetUps& Seen() {
  static FontSetUps seen;
  return seen;
}

}  // namespace

extern "C" FcBool FcInit() {
  using Init = FcBool (*)();
  static const auto library_init = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "FcInit"));
  const FcBool done = library_init != nullptr && library_init();
  FontSetUps& seen = Seen();
  ++(std::this_thread::get_id() == seen.main_thread ? seen.on_main : seen.elsewhere);
  return done;
}

namespace {

// The image-format plugins this process has loaded.
int LoadedImagePlugins() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/imageformats/")) {
          ++*static_cast<int*>(found);
        }
        return 0;
      },
      &count);
  return count;
}

TEST(HelperThread, JoinAndTheEndWaitForTheWork) {
  for (const bool join : {true, false}) {
    SCOPED_TRACE(join ? "joined" : "destroyed only");
    std::atomic<int> runs = 0;
    {
      desktop::HelperThread helper([&runs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++runs;
      });
      if (join) {
        helper.Join();
        EXPECT_EQ(runs, 1);
      }
    }
    EXPECT_EQ(runs, 1);
  }
}

// Fontconfig is set up on the helper thread, and the set-up has finished by
// the time the warm-up ends, whether it was joined first or not.
TEST(FontWarmup, SetsUpOnItsThreadAndEndsWhetherJoinedOrNot) {
  Seen().main_thread = std::this_thread::get_id();
  for (const bool join : {true, false}) {
    SCOPED_TRACE(join ? "joined, then destroyed" : "destroyed only");
    const int before = Seen().elsewhere;
    const int before_on_main = Seen().on_main;
    {
      desktop::FontWarmup fonts;
      if (join) {
        fonts.Join();
        EXPECT_EQ(Seen().elsewhere, before + 1);
        fonts.Join();  // a second join on the way out is harmless
      }
    }  // a thread still joinable here would end the process
    EXPECT_EQ(Seen().elsewhere, before + 1);
    EXPECT_EQ(Seen().on_main, before_on_main);
  }
}

TEST(FontWarmup, TakesTheLocaleFromTheEnvironmentFirst) {
  ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
  std::setlocale(LC_ALL, "C");
  desktop::FontWarmup fonts;
  EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), "C.UTF-8");
}

TEST(ImageFormatWarmup, PluginsLoadedOnItsThreadServeTheMainThread) {
  int argc = 1;
  char name[] = "warmup_test";
  char* argv[] = {name, nullptr};
  QGuiApplication application(argc, argv);
  ASSERT_EQ(LoadedImagePlugins(), 0);
  { desktop::ImageFormatWarmup images; }  // the thread has ended here
  const int loaded = LoadedImagePlugins();
  EXPECT_GT(loaded, 0);

  // The main thread then finds every plugin in place and loads none.
  QImageReader::supportedImageFormats();
  EXPECT_EQ(LoadedImagePlugins(), loaded);
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&png, "PNG"));
  const QImage read = QImage::fromData(png.data());
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.size(), picture.size());
  EXPECT_EQ(read.pixelColor(2, 1), QColor(Qt::red));
  EXPECT_EQ(LoadedImagePlugins(), loaded);
}

}  // namespace
