// A libportio.so for trying the program without a parallel port: every write
// is printed on standard error as the lines of the port would show it.
#include <cstdio>

#include "portio.h"

extern "C" void PortOut(unsigned short port, unsigned char data) {
  char bits[9];
  for (int line = 7; line >= 0; --line) {
    bits[7 - line] = (data >> line) & 1 ? '1' : '0';
  }
  bits[8] = '\0';
  std::fprintf(stderr, "simulated port 0x%03X <- 0x%02X  D7..D0 %s  high:", unsigned{port},
               unsigned{data}, bits);
  bool any = false;
  for (int line = 0; line < 8; ++line) {
    if ((data >> line) & 1) {
      std::fprintf(stderr, " D%d", line);
      any = true;
    }
  }
  std::fprintf(stderr, "%s\n", any ? "" : " none");
}

extern "C" const char* PortLastError(void) {
  return nullptr;
}
