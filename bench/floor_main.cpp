// The floor of the toolkit: a window of the program's size and flags that
// does nothing else, to measure the program against. With --caption it holds
// one text label as well, to show what the toolkit's text costs.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint);
  window.setWindowTitle("Velmora - XP");
  window.setFixedSize(305, 262);
  if (argc > 1 && std::strcmp(argv[1], "--caption") == 0) {
    auto* caption = new QLabel("Kanal1", &window);  // owned by the window
    caption->setGeometry(8, 144, 57, 25);
  }
  window.show();
  return app.exec();
}
