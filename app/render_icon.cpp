// Draws the program's SVG icon as a PNG of one size, at build time, with the
// toolkit's own SVG renderer: the same picture the toolkit would draw from the
// SVG at run time, without the program needing an SVG renderer to run.
//
//   velmora_render_icon SVG SIZE PNG
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>
#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  bool sized = false;
  const int size = arguments.size() == 4 ? arguments[2].toInt(&sized) : 0;
  if (!sized || size < 1) {
    std::fprintf(stderr, "usage: velmora_render_icon SVG SIZE PNG\n");
    return 2;
  }
  QImageReader reader(arguments[1], "svg");
  reader.setScaledSize(QSize(size, size));
  const QImage image = reader.read();
  if (image.isNull()) {
    std::fprintf(stderr, "velmora_render_icon: cannot draw %s: %s (Debian: libqt6svg6)\n",
                 qPrintable(arguments[1]), qPrintable(reader.errorString()));
    return 1;
  }
  if (!image.save(arguments[3], "png")) {
    std::fprintf(stderr, "velmora_render_icon: cannot write %s\n", qPrintable(arguments[3]));
    return 1;
  }
  return 0;
}
