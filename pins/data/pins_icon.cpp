#include "pins_icon.h"

#include <QImageReader>
#include <QPixmap>

namespace pins {

QIcon BuiltInIcon() {
  // Read as PNG only: left to guess, Qt's image reader would load every
  // image-format plug-in to ask each about the file first.
  QIcon icon;
  for (const int size : {VELMORA_PINS_ICON_SIZES}) {
    QImageReader reader(QStringLiteral(":/icons/velmora-pins-%1.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    icon.addPixmap(QPixmap::fromImage(reader.read()));
  }
  return icon;
}

}  // namespace pins
