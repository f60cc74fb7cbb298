// velmora-pins: the port's 25 pins live in a window. Reads the command line
// before anything else, then the port word, then starts the toolkit and
// shows the window until it closes.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "command_line.h"
#include "config_file.h"
#include "display.h"
#include "font_database_warmup.h"
#include "font_warmup.h"
#include "message.h"
#include "pins_icon.h"
#include "pins_window.h"
#include "port_library.h"
#include "port_word.h"
#include "program_names.h"
#include "secure_start.h"
#include "version.h"

namespace {

constexpr const char* kProgram = velmora::kPinsProgram;

// "parportN" where the kernel has its port N at `base`.
std::optional<std::string> KernelName(const config::KernelBasesLookup& kernel_bases,
                                      std::uint16_t base) {
  const velmora::Result<std::vector<std::uint16_t>> bases = kernel_bases();
  if (!bases) {
    return std::nullopt;
  }
  for (std::size_t k = 0; k < bases->size(); ++k) {
    if ((*bases)[k] == base) {
      return "parport" + std::to_string(k);
    }
  }
  return std::nullopt;
}

// Gives the program its icon once the window is first drawn. Read from its
// PNGs through the image plug-ins and sent to the X server as pixels, it
// would otherwise come between the window's map and its first frame.
class IconAfterFirstFrame : public QObject {
 public:
  explicit IconAfterFirstFrame(QWidget& window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      // After this drawing has gone to the screen.
      QTimer::singleShot(0, [] { QApplication::setWindowIcon(pins::BuiltInIcon()); });
    }
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  velmora::RefuseSecureExecution(kProgram);
  const velmora::Result<pins::CommandLine> parsed =
      pins::ParseCommandLine(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  if (!parsed) {
    velmora::SayLine(stderr, kProgram, parsed.error());
    return 2;
  }
  if (parsed->action == pins::CommandLine::Action::Help) {
    std::fputs(pins::HelpText().c_str(), stdout);
    return 0;
  }
  if (parsed->action == pins::CommandLine::Action::Version) {
    std::printf("%s %s\n", kProgram, VELMORA_VERSION);
    return 0;
  }
  desktop::FontWarmup fonts;

  velmora::Result<std::unique_ptr<channel::PortLibrary>> loaded = channel::PortLibrary::Load();
  if (!loaded) {
    velmora::SayLine(stderr, kProgram, loaded.error());
    return 1;
  }
  const channel::PortLibrary& library = **loaded;
  const config::KernelBasesLookup kernel_bases =
      config::CachedLookup([&library] { return library.Bases(); });
  const velmora::Result<std::uint16_t> base =
      config::ResolvePort(parsed->port, kernel_bases,
                          [&kernel_bases] { return config::ConfiguredAddresses(kernel_bases); });
  if (!base) {
    velmora::SayLine(stderr, kProgram, base.error());
    return 2;
  }

  // Qt is given no words of the command line: they are all ours.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  const velmora::Result<std::string> platform = desktop::ChoosePlatform(qt_argc, qt_argv);
  if (!platform) {
    velmora::SayLine(stderr, kProgram, platform.error());
    return 1;
  }
  if (!platform->empty()) {
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
  }
  // The menu entry's name without its ending: the Wayland app_id, and the
  // desktop-file property on X11.
  QGuiApplication::setDesktopFileName(QStringLiteral(VELMORA_PINS_APP_ID));
  QApplication application(qt_argc, qt_argv);
  fonts.Join();
  int status = 0;
  {
    const desktop::FontDatabaseWarmup font_database;
    pins::PinsWindow window(library, *base, KernelName(kernel_bases, *base));
    IconAfterFirstFrame icon(window);
    window.show();
    status = QApplication::exec();
  }
  if (QGuiApplication::platformName().startsWith(u"wayland")) {
    // As the lamp window does: Qt 6.4's Wayland plug-in may hang as it
    // closes its connection; everything of ours has ended by now.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
