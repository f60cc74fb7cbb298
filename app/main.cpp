// Makes the application and the window, and runs until the window closes.
#include <QApplication>
#include <QIcon>

#include "form1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmora.svg")));
  window::Form1 form;
  form.show();
  return QApplication::exec();
}
