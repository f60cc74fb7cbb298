// Root helper of the emulated PC: reads registers with ioperm and inb,
// marks the start of the checks in the 0x3BC stand-in's host file, and
// strobes a port as a driver sending a byte to a printer would.
//
//   emulated_pc_peek 0x378 0x278   prints "0x378=05 0x278=03"
//   emulated_pc_peek --mark        writes the marker bytes to 0x3BC
//   emulated_pc_peek --strobe 0x378
//                                  writes 0D (STROBE, INIT, SELECT) and then
//                                  0C to the control register at 0x37A
//
// Installed set-user-ID root in the guest, so that a check running as an
// ordinary user can read the registers back after each step.
#include <sys/io.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Bytes no lamp session writes (each is above 7), so the host finds them.
constexpr std::string_view kMarker = "\nvelmora-stand-in\n";
constexpr unsigned short kStandIn = 0x3BC;

bool Open(unsigned short port) {
  if (ioperm(port, 1, 1) != 0) {
    std::fprintf(stderr, "emulated_pc_peek: ioperm 0x%X: %s\n", port, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--mark") {
    if (!Open(kStandIn)) {
      return 1;
    }
    for (const char c : kMarker) {
      outb(static_cast<unsigned char>(c), kStandIn);
    }
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--strobe") {
    const unsigned long base = std::strtoul(argv[2], nullptr, 0);
    const auto control = static_cast<unsigned short>(base + 2);
    if (base == 0 || base > 0xFFF0 || !Open(control)) {
      return 1;
    }
    // The printer's handshake starts on the first write and runs once
    // STROBE is low again; nothing here reads the status register.
    outb(0x0D, control);
    outb(0x0C, control);
    return 0;
  }
  std::string line;
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    const unsigned long port = std::strtoul(argv[i], &end, 0);
    if (end == argv[i] || *end != '\0' || port > 0xFFFF) {
      std::fprintf(stderr, "emulated_pc_peek: not a port: %s\n", argv[i]);
      return 2;
    }
    const auto address = static_cast<unsigned short>(port);
    if (!Open(address)) {
      return 1;
    }
    char field[16];
    std::snprintf(field, sizeof field, "%s0x%X=%02X", i > 1 ? " " : "", address, inb(address));
    line += field;
  }
  std::printf("%s\n", line.c_str());
  return 0;
}
