// Makes the application and the window, and runs until the window closes.
#include <QApplication>

#include "font_warmup.h"
#include "form1.h"
#include "image_format_warmup.h"

int main(int argc, char* argv[]) {
  app::FontWarmup fonts;
  QApplication application(argc, argv);
  fonts.Join();
  app::ImageFormatWarmup images;
  window::Form1 form;
  form.show();
  return QApplication::exec();
}
