/* The floor that the pins window's idle cost is measured against: the least
 * a program can do for the same watching, in plain C. It loads the port
 * library by file name as the pins window does and reads the data register,
 * then the status register, once each every 10 ms (asking PortLastError
 * after each, as a program that shows a failure must), sleeping by
 * clock_nanosleep to absolute deadlines on the monotonic clock, until
 * SIGTERM ends it. It prints nothing.
 *
 * usage: pins_floor [BASE]   (hexadecimal, 378 when left out) */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "floor_port.h"

static const long long kIntervalNs = 10000000LL;

int main(int argc, char** argv) {
  if (argc > 2) {
    fputs("usage: pins_floor [BASE]\n", stderr);
    return 2;
  }
  const unsigned short base = (unsigned short)(argc == 2 ? strtoul(argv[1], NULL, 16) : 0x378);
  static const char* const needs[] = {"PortRead", "PortLastError"};
  struct floor_port port;
  if (floor_load_port("pins_floor", needs, 2, &port) != 0) {
    return 1;
  }
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    /* Calls through pointers into the library: the compiler keeps them. */
    (void)port.read(base);
    (void)port.last_error();
    (void)port.read((unsigned short)(base + 1));
    (void)port.last_error();
    next = floor_later(next, kIntervalNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR) {
    }
  }
}
