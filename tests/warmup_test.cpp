// The start's helper threads: each ends on every path out of its scope, the
// locale is the environment's before fontconfig's thread starts, and the
// image plugins that one thread loaded serve the main thread afterwards.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>

#include "font_warmup.h"
#include "helper_thread.h"
#include "image_format_warmup.h"

namespace {

TEST(HelperThread, JoinAndTheEndWaitForTheWork) {
  for (const bool join : {true, false}) {
    SCOPED_TRACE(join ? "joined" : "destroyed only");
    std::atomic<int> runs = 0;
    {
      app::HelperThread helper([&runs] {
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

TEST(FontWarmup, EndsWhetherJoinedOrNot) {
  for (const bool join : {true, false}) {
    SCOPED_TRACE(join ? "joined, then destroyed" : "destroyed only");
    {
      app::FontWarmup fonts;
      if (join) {
        fonts.Join();
        fonts.Join();  // a second join on the way out is harmless
      }
    }  // a thread still joinable here would end the process
    EXPECT_NE(FcConfigGetCurrent(), nullptr);
  }
}

TEST(FontWarmup, TakesTheLocaleFromTheEnvironmentFirst) {
  ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
  std::setlocale(LC_ALL, "C");
  app::FontWarmup fonts;
  EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), "C.UTF-8");
}

TEST(ImageFormatWarmup, PluginsLoadedOnItsThreadServeTheMainThread) {
  int argc = 1;
  char name[] = "warmup_test";
  char* argv[] = {name, nullptr};
  QGuiApplication application(argc, argv);
  { app::ImageFormatWarmup images; }  // the thread has ended here

  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&png, "PNG"));
  const QImage read = QImage::fromData(png.data());
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.size(), picture.size());
  EXPECT_EQ(read.pixelColor(2, 1), QColor(Qt::red));
}

}  // namespace
