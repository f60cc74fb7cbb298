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
//
// Every access reads the whole file under a lock (shared to read, exclusive
// to write), so the file is kept small: a write that would take it past
// 4 KiB (and past twice the size of one line per register) rewrites it
// instead with one line per register, its last byte, so that an access
// costs the same after a day of use as in the first minute. The rewrite
// happens under the same lock, through a new file renamed over the old one:
// a program that opened the old file sees that it was replaced and opens the
// new one, and lines appended by hand meanwhile are carried over. (A hand
// append takes no lock: one whose writer opened the old file before the
// rename and writes only after the lines are carried over, a window of
// microseconds, lands in the old file and is lost.)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "hex.h"
#include "portio.h"
#include "stand_in_error.h"

namespace {
thread_local portio::StandInError last_error;

// The size past which a write rewrites the file with one line per register.
constexpr std::size_t kRewriteBound = 4096;

void Fail(const char* path) {
  last_error.Fail(std::string("The simulated port library cannot use its file ") + path + ".");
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

// The port's registers as the file gives them: for each address, the byte
// of its last line, in the order the addresses first appear.
class Registers {
 public:
  // Reads every line "ADDRESS BYTE" (hexadecimal, "0x" allowed) of `text`;
  // any other line is left out, as is an address past 0xFFFF.
  explicit Registers(std::string_view text) {
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      unsigned address = 0;
      unsigned byte = 0;
      std::string_view rest = line;
      if (Hex(rest, address) && Hex(rest, byte) && address <= 0xFFFF) {
        Set(static_cast<unsigned short>(address), static_cast<unsigned char>(byte));
      }
    }
  }

  unsigned char Get(unsigned short address) const {
    for (const auto& [at, byte] : bytes_) {
      if (at == address) {
        return byte;
      }
    }
    return 0;
  }

  void Set(unsigned short address, unsigned char byte) {
    for (auto& [at, value] : bytes_) {
      if (at == address) {
        value = byte;
        return;
      }
    }
    bytes_.emplace_back(address, byte);
  }

  // One line per address, in the file's own form.
  std::string Text() const {
    std::string text;
    for (const auto& [at, byte] : bytes_) {
      text += Line(at, byte);
    }
    return text;
  }

  static std::string Line(unsigned short address, unsigned char byte) {
    char line[16];
    const int n = std::snprintf(line, sizeof line, "%X %02X\n", unsigned{address}, unsigned{byte});
    return std::string(line, static_cast<std::size_t>(n));
  }

 private:
  // A hexadecimal number after blanks at the front of `text`, taken off it.
  static bool Hex(std::string_view& text, unsigned& value) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
      return false;
    }
    text.remove_prefix(first);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      text.remove_prefix(2);
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end == text.data()) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
  }

  std::vector<std::pair<unsigned short, unsigned char>> bytes_;
};

// An open file, closed when it goes out of scope.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Everything of the file open at `fd` from `offset` on, appended to `text`.
bool ReadFrom(int fd, off_t offset, std::string& text) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      return true;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether `fd` is still the file at `path`: a rewrite puts a new file there.
bool StillAt(int fd, const char* path) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::stat(path, &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Puts a file of one line per register in the place of the file at `path`,
// open at `fd` under an exclusive lock and read up to `read`: written beside
// it, locked before it takes the name, so that whoever opens the name next
// waits for it, and renamed over it. Lines that someone appended by hand to
// the old file meanwhile are carried over. False, with nothing changed, where
// it cannot be done (a file of another user, a folder this user may not write
// in): the caller then appends as before.
bool Rewrite(int fd, const char* path, const Registers& registers, off_t read) {
  struct stat old_file {};
  if (::fstat(fd, &old_file) != 0 || old_file.st_uid != ::geteuid() || !S_ISREG(old_file.st_mode)) {
    return false;
  }
  // A symbolic link stays one: the file it names is replaced.
  std::unique_ptr<char, decltype(&std::free)> target(::realpath(path, nullptr), &std::free);
  if (target == nullptr) {
    return false;
  }
  std::string name = std::string(target.get()) + ".XXXXXX";
  const std::string text = registers.Text();
  const File new_file(::mkostemp(name.data(), O_CLOEXEC));
  if (new_file.fd() < 0) {
    return false;
  }
  ::flock(new_file.fd(), LOCK_EX);
  if (::fchmod(new_file.fd(), old_file.st_mode & 07777) != 0 || !WriteAll(new_file.fd(), text) ||
      ::rename(name.c_str(), target.get()) != 0) {
    ::unlink(name.c_str());
    return false;
  }
  std::string late;
  if (ReadFrom(fd, read, late) && !late.empty()) {
    WriteAll(new_file.fd(), late);
  }
  return true;
}

// Reads the byte at `port`, clears `clear`, sets `set` and, when `write`,
// stores the result: one step under an exclusive lock of the file. A write
// appends a line, or, once the file is past its bound, rewrites it with one
// line per register.
unsigned char ChangeFile(const char* path, unsigned short port, unsigned char clear,
                         unsigned char set, bool write) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const File file(
        ::open(path, (write ? O_RDWR | O_APPEND | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644));
    if (file.fd() < 0) {
      if (!write) {
        return 0;  // no file yet: nothing was written
      }
      Fail(path);
      return 0;
    }
    ::flock(file.fd(), write ? LOCK_EX : LOCK_SH);
    if (!StillAt(file.fd(), path)) {
      continue;  // rewritten while this waited: the new file is the port
    }
    std::string text;
    if (!ReadFrom(file.fd(), 0, text)) {
      Fail(path);
      return 0;
    }
    Registers registers(text);
    const auto value = static_cast<unsigned char>((registers.Get(port) & ~clear) | set);
    if (write) {
      registers.Set(port, value);
      const std::string line = Registers::Line(port, value);
      const std::size_t size = text.size() + line.size();
      const bool rewritten = size > kRewriteBound && size > 2 * registers.Text().size() &&
                             Rewrite(file.fd(), path, registers, static_cast<off_t>(text.size()));
      if (!rewritten && !WriteAll(file.fd(), line)) {
        Fail(path);
        return 0;
      }
    }
    return value;
  }
  Fail(path);  // replaced a hundred times over while this waited
  return 0;
}

unsigned char Change(unsigned short port, unsigned char clear, unsigned char set, bool write) {
  last_error.Clear();
  const char* path = StateFile();
  if (path == nullptr) {
    return static_cast<unsigned char>(set);
  }
  try {
    return ChangeFile(path, port, clear, set, write);
  } catch (const std::bad_alloc&) {
    last_error.FailOutOfMemory();
    return 0;
  }
}
}  // namespace

extern "C" void PortOut(unsigned short port, unsigned char data) {
  Change(port, 0xFF, data, true);
  Print(port, data);
}

extern "C" const char* PortLastError(void) {
  return last_error.Text("The simulated port library ran out of memory.");
}

extern "C" unsigned char PortRead(unsigned short port) {
  return Change(port, 0, 0, false);
}

extern "C" unsigned char PortChange(unsigned short port, unsigned char clear, unsigned char set) {
  const unsigned char value = Change(port, clear, set, true);
  if (!last_error.failed()) {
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
      text += velmora::Hex(addresses[i]) + ": a write is printed on standard error.\n";
    }
    return text.c_str();
  } catch (const std::bad_alloc&) {
    return "The simulated port library ran out of memory while making its report.";
  }
}
