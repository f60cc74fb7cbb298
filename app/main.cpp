// Reads the settings, makes the application and the window, and runs until
// the window closes.
#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QTimer>

#include "font_warmup.h"
#include "form1.h"
#include "image_format_warmup.h"
#include "secure_start.h"
#include "settings.h"

namespace {

// The icon's PNGs, drawn from velmora.svg at build time. Read as PNG only:
// left to guess, Qt's image reader would load every image-format plug-in to
// ask each about the file first.
QIcon BuiltInIcon() {
  QIcon icon;
  for (const int size : {VELMORA_ICON_SIZES}) {
    QImageReader reader(QStringLiteral(":/icons/velmora-%1.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    icon.addPixmap(QPixmap::fromImage(reader.read()));
  }
  return icon;
}

}  // namespace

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
  // The icon goes to the X server as some 87 kB of pixels; sent from the
  // event loop, they follow the window's map request instead of going first.
  QTimer::singleShot(0, [] { QApplication::setWindowIcon(BuiltInIcon()); });
  return QApplication::exec();
}
