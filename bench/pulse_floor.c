/* The floor for a pulse's width: the least a program can do for a pulse. It
 * loads the port library by file name as our programs do and makes COUNT
 * pulses of MS milliseconds on d0 of 0x378: PortOut of 1, clock_nanosleep
 * on the monotonic clock to an absolute deadline MS after that write, PortOut
 * of 0, then GAP_MS milliseconds before the next pulse. The recording
 * library stamps each write; the width is read from its record. With
 * SLACK_NS it sets the thread's timer slack first (prctl PR_SET_TIMERSLACK),
 * else it keeps the kernel's default (50 us).
 *
 * usage: pulse_floor COUNT MS GAP_MS [SLACK_NS] */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <time.h>

#include "floor_port.h"

static void sleep_until(const struct timespec* deadline) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, deadline, NULL) == EINTR) {
  }
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fputs("usage: pulse_floor COUNT MS GAP_MS [SLACK_NS]\n", stderr);
    return 2;
  }
  const long count = atol(argv[1]);
  const long long width_ns = atoll(argv[2]) * 1000000LL;
  const long long gap_ns = atoll(argv[3]) * 1000000LL;
  if (argc == 5 && prctl(PR_SET_TIMERSLACK, strtoul(argv[4], NULL, 10), 0, 0, 0) != 0) {
    perror("pulse_floor: prctl(PR_SET_TIMERSLACK)");
    return 1;
  }
  static const char* const needs[] = {"PortOut", "PortLastError"};
  struct floor_port port;
  if (floor_load_port("pulse_floor", needs, 2, &port) != 0) {
    return 1;
  }
  for (long k = 0; k < count; ++k) {
    struct timespec at;
    port.out(0x378, 0x01);
    clock_gettime(CLOCK_MONOTONIC, &at);
    if (port.last_error() != NULL) {
      fprintf(stderr, "pulse_floor: %s\n", port.last_error());
      return 1;
    }
    at = floor_later(at, width_ns);
    sleep_until(&at);
    port.out(0x378, 0x00);
    at = floor_later(at, gap_ns);
    sleep_until(&at);
  }
  return 0;
}
