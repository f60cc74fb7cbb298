#include "clock.h"

#include <time.h>

#include <cerrno>

namespace bench {

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
}

double MsSince(std::int64_t start_ns, std::int64_t ns) {
  return static_cast<double>(ns - start_ns) / kMs;
}

void SleepNs(std::int64_t ns) {
  if (ns <= 0) {
    return;
  }
  timespec span{static_cast<time_t>(ns / kSecond), static_cast<long>(ns % kSecond)};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

}  // namespace bench
