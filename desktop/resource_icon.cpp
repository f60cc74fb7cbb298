#include "resource_icon.h"

#include <QImageReader>
#include <QPixmap>

namespace desktop {

QIcon ResourceIcon(const QString& stem, std::initializer_list<int> sizes) {
  // Read as PNG only: left to guess, Qt's image reader would load every
  // image-format plug-in to ask each about the file first.
  QIcon icon;
  for (const int size : sizes) {
    QImageReader reader(QStringLiteral("%1-%2.png").arg(stem).arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    icon.addPixmap(QPixmap::fromImage(reader.read()));
  }
  return icon;
}

}  // namespace desktop
