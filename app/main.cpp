// Reads the settings, makes the application and the window, and runs until
// the window closes.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "display.h"
#include "font_warmup.h"
#include "image_format_warmup.h"
#include "main_window.h"
#include "message.h"
#include "program_names.h"
#include "secure_start.h"
#include "settings.h"
#include "window_icon.h"

namespace {

// The window from its show to its close; the helper thread and the window
// are gone when it returns.
int RunWindow(const app::Settings& settings) {
  desktop::ImageFormatWarmup images;
  window::MainWindow main_window(
      settings.addresses,
      {QString::fromStdString(settings.config_file_of[0]),
       QString::fromStdString(settings.config_file_of[1]),
       QString::fromStdString(settings.config_file_of[2])},
      settings.keep_lines ? window::LoadMode::KeepLines : window::LoadMode::ClearLines);
  main_window.show();
  // The icon goes to the X server as some 87 kB of pixels; sent from the
  // event loop, they follow the window's map request instead of going first.
  QTimer::singleShot(0, [] { QApplication::setWindowIcon(app::BuiltInIcon()); });
  return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  velmora::RefuseSecureExecution();
  desktop::FontWarmup fonts;
  // Before the application object: --help, --list-ports and a bad value
  // need no display, and nothing may be written after a bad value.
  std::variant<app::Settings, int> start = app::StartSettings(argc, argv);
  if (const int* status = std::get_if<int>(&start)) {
    return *status;
  }
  const app::Settings& settings = std::get<app::Settings>(start);
  // Also before it: Qt aborts where it finds no display.
  const velmora::Result<std::string> platform = desktop::ChoosePlatform(argc, argv);
  if (!platform) {
    velmora::SayLine(stderr, velmora::kWindowProgram, platform.error());
    return 1;
  }
  if (!platform->empty()) {
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
  }
  // The menu entry's name, org.velmora.Velmora.desktop without its ending:
  // the shell finds the window's icon and name through it (the Wayland
  // app_id, and the desktop-file property on X11).
  QGuiApplication::setDesktopFileName(QStringLiteral(VELMORA_APP_ID));
  QApplication application(argc, argv);
  fonts.Join();
  const int status = RunWindow(settings);
  if (QGuiApplication::platformName().startsWith(u"wayland")) {
    // Qt 6.4's Wayland plug-in, as it closes its connection, waits on the
    // main thread for its event thread, which now and then sits in
    // wl_display_read_events waiting for a read prepared on the main thread
    // and never made: the process then hangs for good after its window has
    // closed (7 closes in 88 on a busy machine). Everything of the
    // program's own has ended by now, and the compositor drops the
    // connection as the process ends.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
