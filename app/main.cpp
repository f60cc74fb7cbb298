// Makes the application and the window, and runs until the window closes.
#include <QApplication>

#include "form1.h"
#include "secure_start.h"

int main(int argc, char* argv[]) {
  app::RefuseSecureExecution();
  QApplication application(argc, argv);
  window::Form1 form;
  form.show();
  return QApplication::exec();
}
