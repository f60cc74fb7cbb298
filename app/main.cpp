// Makes the application and the window, and runs until the window closes.
#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "form1.h"
#include "secure_start.h"

int main(int argc, char* argv[]) {
  app::RefuseSecureExecution();
  QApplication application(argc, argv);
  window::Form1 form;
  form.show();
  // Loading Qt's SVG plug-ins and drawing the icon in four sizes takes some
  // 3 ms; from the event loop it comes after the window is on its way to the
  // screen, not before.
  QTimer::singleShot(0,
                     [] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmora.svg"))); });
  return QApplication::exec();
}
