// Reads the settings, makes the application and the window, and runs until
// the window closes.
#include <QApplication>
#include <QTimer>

#include "font_warmup.h"
#include "form1.h"
#include "image_format_warmup.h"
#include "secure_start.h"
#include "settings.h"
#include "window_icon.h"

int main(int argc, char* argv[]) {
  app::RefuseSecureExecution();
  app::FontWarmup fonts;
  // Before the application object: --help, --list-ports and a bad value
  // need no display, and nothing may be written after a bad value.
  std::variant<app::Settings, int> start = app::StartSettings(argc, argv);
  if (const int* status = std::get_if<int>(&start)) {
    return *status;
  }
  const app::Settings& settings = std::get<app::Settings>(start);
  QApplication application(argc, argv);
  fonts.Join();
  app::ImageFormatWarmup images;
  window::Form1 form(settings.addresses, QString::fromStdString(settings.configFile));
  form.show();
  // The icon goes to the X server as some 87 kB of pixels; sent from the
  // event loop, they follow the window's map request instead of going first.
  QTimer::singleShot(0, [] { QApplication::setWindowIcon(app::BuiltInIcon()); });
  return QApplication::exec();
}
