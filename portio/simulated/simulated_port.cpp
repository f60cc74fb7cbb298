// A libportio.so for trying the programs without a parallel port: every
// write is printed on standard error as the lines of the port would show it.
//
// The simulated port remembers nothing by itself: every read gives 0. With
// PORTIO_SIMULATED naming a file, that file is the port's memory, shared by
// every program that uses the same file: each write appends a line
// "ADDRESS BYTE" in hexadecimal ("378 05"), and a read of an address gives
// the byte of the last line for it, 0 where there is none. The status lines
// of the port at base B are the byte at B + 1, so a user makes them change
// by appending a line, e.g. an idle printer (ACK, SELECT and ERROR high,
// BUSY low: its register bit 7 is inverted), then ACK low:
//   echo "379 D8" >> "$PORTIO_SIMULATED"
//   echo "379 98" >> "$PORTIO_SIMULATED"
// or by a write to that address, e.g. velmoractl -p 0x379 set data=0xD8.
// The kernel has no parallel port here: PortBases gives none.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "portio.h"

namespace {
thread_local std::string last_error;
thread_local bool last_failed = false;

void Fail(const char* path) {
  last_failed = true;
  last_error = std::string("The simulated port library cannot use its file ") + path + ".";
}

const char* StateFile() {
  const char* path = std::getenv("PORTIO_SIMULATED");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

void Print(unsigned short port, unsigned char data) {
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

// The byte of the last line for `port` in the file open at `fd`, 0 if none.
unsigned char LastWritten(int fd, unsigned short port) {
  std::FILE* file = ::fdopen(::dup(fd), "r");
  if (file == nullptr) {
    return 0;
  }
  std::rewind(file);
  unsigned char last = 0;
  char line[128];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned address = 0;
    unsigned byte = 0;
    if (std::sscanf(line, "%x %x", &address, &byte) == 2 && address == port) {
      last = static_cast<unsigned char>(byte);
    }
  }
  std::fclose(file);
  return last;
}

bool AppendLine(int fd, unsigned short port, unsigned char data) {
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%X %02X\n", unsigned{port}, unsigned{data});
  return ::write(fd, line, static_cast<size_t>(n)) == n;
}

// Reads the byte at `port`, clears `clear`, sets `set` and, when `write`,
// appends the result: one step under an exclusive lock of the file.
unsigned char Change(unsigned short port, unsigned char clear, unsigned char set, bool write) {
  last_failed = false;
  const char* path = StateFile();
  if (path == nullptr) {
    return static_cast<unsigned char>(set);
  }
  const int fd = ::open(path, (write ? O_RDWR | O_APPEND | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (!write) {
      return 0;  // no file yet: nothing was written
    }
    Fail(path);
    return 0;
  }
  ::flock(fd, write ? LOCK_EX : LOCK_SH);
  const auto value = static_cast<unsigned char>((LastWritten(fd, port) & ~clear) | set);
  if (write && !AppendLine(fd, port, value)) {
    Fail(path);
  }
  ::close(fd);
  return last_failed ? 0 : value;
}
}  // namespace

extern "C" void PortOut(unsigned short port, unsigned char data) {
  Change(port, 0xFF, data, true);
  Print(port, data);
}

extern "C" const char* PortLastError(void) {
  return last_failed ? last_error.c_str() : nullptr;
}

extern "C" unsigned char PortRead(unsigned short port) {
  return Change(port, 0, 0, false);
}

extern "C" unsigned char PortChange(unsigned short port, unsigned char clear, unsigned char set) {
  const unsigned char value = Change(port, clear, set, true);
  if (!last_failed) {
    Print(port, value);
  }
  return value;
}

extern "C" unsigned PortBases(unsigned short*, unsigned) {
  return 0;
}

extern "C" const char* PortReport(const unsigned short* addresses, unsigned count) {
  thread_local std::string text;
  try {
    text =
        "This is the simulated port library: it reaches no parallel port and looks at none, and "
        "prints every write on standard error.\n";
    if (const char* path = StateFile()) {
      text += std::string("It keeps the port's bytes in ") + path + ".\n";
    }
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
