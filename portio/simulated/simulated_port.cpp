// A libportio.so for trying the program without a parallel port: every write
// is printed on standard error as the lines of the port would show it.
#include <cstdio>
#include <new>
#include <string>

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

extern "C" const char* PortReport(const unsigned short* addresses, unsigned count) {
  thread_local std::string text;
  try {
    text =
        "This is the simulated port library: it reaches no parallel port and looks at none, and "
        "prints every write on standard error.\n";
    for (unsigned i = 0; addresses != nullptr && i < count; ++i) {
      char address[16];
      std::snprintf(address, sizeof address, "0x%X", unsigned{addresses[i]});
      text += std::string(address) + ": a write is printed on standard error.\n";
    }
    return text.c_str();
  } catch (const std::bad_alloc&) {
    return "The simulated port library ran out of memory while making its report.";
  }
}
