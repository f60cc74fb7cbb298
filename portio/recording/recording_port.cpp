// A libportio.so that reaches no hardware, for tests.
//
// PortOut appends every write to the file named by PORTIO_RECORD
// ("<address> <byte> <monotonic ns>", decimal, one line a write).
// PortRead gives the last byte recorded there for that address, 0 for an
// address never written (or with no PORTIO_RECORD), and appends each read
// to the file named by PORTIO_READS, when set, in the same form, so that a
// test can tell that nothing was read. PortChange reads and writes as one
// step, holding an advisory lock on the record, and is recorded as the one
// write it makes. It has no PortBases (a test that needs the kernel's ports
// adds one of its own). Every routine fails while PORTIO_FAIL holds a
// message.
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "monotonic_clock.h"
#include "portio.h"
#include "stand_in_error.h"

namespace {
thread_local portio::StandInError last_error;

void Fail(std::string message) {
  last_error.Fail(std::move(message));
}

// False, with the error set, while PORTIO_FAIL holds a message.
bool MayGoOn() {
  last_error.Clear();
  if (const char* fail = std::getenv("PORTIO_FAIL"); fail != nullptr && *fail != '\0') {
    Fail(fail);
    return false;
  }
  return true;
}

const char* FileOf(const char* variable) {
  const char* path = std::getenv(variable);
  return path != nullptr && *path != '\0' ? path : nullptr;
}

long long NowNs() {
  const timespec now = velmora::MonotonicNow();
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One write(2) a line on an O_APPEND file: lines stay whole and in order.
bool AppendLine(int fd, unsigned port, unsigned byte, long long ns) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%u %u %lld\n", port, byte, ns);
  return ::write(fd, line, static_cast<size_t>(n)) == n;
}

void Append(const char* path, unsigned port, unsigned byte, long long ns) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || !AppendLine(fd, port, byte, ns)) {
    Fail(std::string("The recording port library cannot append to ") + path + ".");
  }
  if (fd >= 0) {
    ::close(fd);
  }
}

// The last byte that the record open at `fd` holds for `port`, 0 if none.
unsigned char LastWritten(int fd, unsigned short port) {
  std::FILE* file = ::fdopen(::dup(fd), "r");
  if (file == nullptr) {
    return 0;
  }
  std::rewind(file);
  unsigned char last = 0;
  unsigned address = 0;
  unsigned byte = 0;
  long long ns = 0;
  while (std::fscanf(file, "%u %u %lld", &address, &byte, &ns) == 3) {
    if (address == port) {
      last = static_cast<unsigned char>(byte);
    }
  }
  std::fclose(file);
  return last;
}
}  // namespace

extern "C" void PortOut(unsigned short port, unsigned char data) {
  const long long now = NowNs();
  if (!MayGoOn()) {
    return;
  }
  if (const char* path = FileOf("PORTIO_RECORD")) {
    Append(path, port, data, now);
  }
}

extern "C" const char* PortLastError(void) {
  return last_error.Text("");
}

extern "C" unsigned char PortRead(unsigned short port) {
  const long long now = NowNs();
  if (!MayGoOn()) {
    return 0;
  }
  unsigned char value = 0;
  if (const char* path = FileOf("PORTIO_RECORD")) {
    if (const int fd = ::open(path, O_RDONLY | O_CLOEXEC); fd >= 0) {
      ::flock(fd, LOCK_SH);
      value = LastWritten(fd, port);
      ::close(fd);
    }
  }
  if (const char* reads = FileOf("PORTIO_READS")) {
    Append(reads, port, value, now);
  }
  return last_error.failed() ? 0 : value;
}

extern "C" unsigned char PortChange(unsigned short port, unsigned char clear, unsigned char set) {
  const long long now = NowNs();
  if (!MayGoOn()) {
    return 0;
  }
  const char* path = FileOf("PORTIO_RECORD");
  if (path == nullptr) {
    return static_cast<unsigned char>(set);
  }
  const int fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    Fail(std::string("The recording port library cannot append to ") + path + ".");
    return 0;
  }
  ::flock(fd, LOCK_EX);
  const auto value = static_cast<unsigned char>((LastWritten(fd, port) & ~clear) | set);
  if (!AppendLine(fd, port, value, now)) {
    Fail(std::string("The recording port library cannot append to ") + path + ".");
  }
  ::close(fd);
  return last_error.failed() ? 0 : value;
}
