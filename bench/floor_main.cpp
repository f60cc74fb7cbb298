// The floors of the toolkit: a window of the program's size and flags that
// does nothing else, to measure the program against. With --caption it holds
// one text label as well, to show what the toolkit's text costs. With --press
// each press of a mouse button on it writes to the port through the same
// library as the program's, looked up by file name in the same way: the
// least a window can do from a press to the port. With --size WIDTHxHEIGHT
// the bare window has that size instead, to set a larger window against.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "floor_port.h"
#include "window_facts.h"

namespace {

constexpr Qt::WindowFlags kFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Writes 0 at its first show, as the program does at start-up, and at each
// press the lamps' byte of a press at that point (bit 2, 1 or 0 by thirds of
// the width), toggled, so that every press changes the port.
class PressFloor : public QWidget {
 public:
  using PortOutFn = void (*)(unsigned short, unsigned char);
  using PortLastErrorFn = const char* (*)();

  // It never takes the keyboard focus: pressed in turn with the program, it
  // would else take it from the program's window at every press, and the
  // program would take it back at its own, redrawing its focused control.
  PressFloor(PortOutFn out, PortLastErrorFn last_error)
      : QWidget(nullptr, kFlags | Qt::WindowDoesNotAcceptFocus),
        out_(out),
        last_error_(last_error) {}

  void Write() {
    out_(0x378, byte_);
    if (const char* error = last_error_()) {
      std::fprintf(stderr, "velmora_floor: %s\n", error);
    }
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    const int third = static_cast<int>(event->position().x()) * 3 / width();
    byte_ ^= static_cast<unsigned char>(4 >> third);
    Write();
    event->accept();
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

 private:
  PortOutFn out_;
  PortLastErrorFn last_error_;
  unsigned char byte_ = 0;
};

int PressWindow(QApplication& app) {
  static constexpr const char* kNeeds[] = {"PortOut", "PortLastError"};
  floor_port port{};
  if (floor_load_port("velmora_floor", kNeeds, 2, &port) != 0) {
    return 1;
  }
  PressFloor window(port.out, port.last_error);
  window.setWindowTitle(QString::fromUtf8(window::kWindowTitle));
  window.setFixedSize(window::kClientWidth, window::kClientHeight);
  window.Write();
  window.show();
  return app.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--press") == 0) {
    return PressWindow(app);
  }
  QWidget window(nullptr, kFlags);
  window.setWindowTitle(QString::fromUtf8(window::kWindowTitle));
  int width = window::kClientWidth, height = window::kClientHeight;
  if (argc > 2 && std::strcmp(argv[1], "--size") == 0 &&
      std::sscanf(argv[2], "%dx%d", &width, &height) != 2) {
    std::fputs("velmora_floor: --size takes WIDTHxHEIGHT\n", stderr);
    return 2;
  }
  window.setFixedSize(width, height);
  if (argc > 1 && std::strcmp(argv[1], "--caption") == 0) {
    auto* caption = new QLabel("Kanal1", &window);  // owned by the window
    caption->setGeometry(8, 144, 57, 25);
  }
  window.show();
  return app.exec();
}
