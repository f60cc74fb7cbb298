// "Now" on the monotonic clock, which no change of the wall clock moves: the
// time base of velmoractl's waits and of the recording library's records.
// Header-only, so that a stand-in port library takes it without linking.
#pragma once

#include <time.h>

namespace velmora {

inline timespec MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

}  // namespace velmora
