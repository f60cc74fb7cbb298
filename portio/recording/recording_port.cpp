// A libportio.so that writes no hardware: it appends every write to the file
// named by PORTIO_RECORD ("<address> <byte> <monotonic ns>", decimal, one
// line a write) and fails every write while PORTIO_FAIL holds a message.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "portio.h"

namespace {
thread_local std::string last_error;
thread_local bool last_failed = false;

void Fail(std::string message) {
  last_failed = true;
  last_error = std::move(message);
}
}  // namespace

extern "C" void PortOut(unsigned short port, unsigned char data) {
  last_failed = false;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (const char* fail = std::getenv("PORTIO_FAIL"); fail != nullptr && *fail != '\0') {
    Fail(fail);
    return;
  }
  const char* path = std::getenv("PORTIO_RECORD");
  if (path == nullptr || *path == '\0') {
    return;
  }
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%u %u %lld\n", unsigned{port}, unsigned{data},
                              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  // One write(2) a line on an O_APPEND file: lines stay whole and in order.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, line, static_cast<size_t>(n)) != n) {
    Fail(std::string("The recording port library cannot append to ") + path + ".");
  }
  if (fd >= 0) {
    ::close(fd);
  }
}

extern "C" const char* PortLastError(void) {
  return last_failed ? last_error.c_str() : nullptr;
}
