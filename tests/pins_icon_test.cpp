// The pins window's built-in icon: every size drawn at build time reaches a
// program that links the icon's static library, without Q_INIT_RESOURCE, as
// a picture of that size with the connector drawn on a clear ground.
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>
#include <QTest>

#include "pins_icon.h"

class PinsIconTest : public QObject {
  Q_OBJECT

 private slots:
  void everySizeIsBuiltIn();
};

void PinsIconTest::everySizeIsBuiltIn() {
  const QIcon icon = pins::BuiltInIcon();
  QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}, {128, 128}}));
  for (const QSize& size : icon.availableSizes()) {
    const QImage image = icon.pixmap(size).toImage();
    QCOMPARE(image.size(), size);
    // The corners lie outside the connector's shell, the middle inside it.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size.width() / 2, size.height() / 2)), 255);
  }
}

QTEST_MAIN(PinsIconTest)
#include "pins_icon_test.moc"
