// Reads the settings, makes the application and the window, and runs until
// the window closes.
#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "font_warmup.h"
#include "form1.h"
#include "image_format_warmup.h"
#include "secure_start.h"
#include "settings.h"

int main(int argc, char* argv[]) {
  app::RefuseSecureExecution();
  app::FontWarmup fonts;
  // Before the application object: --help, --list-ports and a bad value
  // need no display, and nothing may be written after a bad value.
  app::Settings settings;
  if (const std::optional<int> status = app::StartSettings(argc, argv, settings)) {
    return *status;
  }
  QApplication application(argc, argv);
  fonts.Join();
  app::ImageFormatWarmup images;
  window::Form1 form(settings.addresses, settings.configFile);
  form.show();
  // Loading Qt's SVG plug-ins and drawing the icon in four sizes takes some
  // 3 ms; from the event loop it comes after the window is on its way to the
  // screen, not before.
  QTimer::singleShot(0,
                     [] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmora.svg"))); });
  return QApplication::exec();
}
