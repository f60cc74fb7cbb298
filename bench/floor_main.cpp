// The floor of the toolkit: a window of the program's size and flags that
// does nothing else, to measure the program against.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint);
  window.setWindowTitle("Velmora - XP");
  window.setFixedSize(305, 262);
  window.show();
  return app.exec();
}
