/* The floor that velmoractl is measured against: the least a program can do
 * for the same work, in plain C. It loads the port library by file name as
 * velmoractl does and, for "set", changes d0 to 1 by one PortChange; for
 * "watch MS SECONDS", reads the status and data registers every MS
 * milliseconds, sleeping by clock_nanosleep to absolute deadlines on the
 * monotonic clock, for SECONDS seconds, printing a line for each change.
 *
 * usage: velmoractl_floor set | watch MS SECONDS */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "floor_port.h"

typedef unsigned char (*read_fn)(unsigned short);

static long long ns_between(struct timespec from, struct timespec to) {
  return (long long)(to.tv_sec - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
}

static int watch(read_fn read, long long interval_ns, long long end_ns) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  struct timespec next = start;
  unsigned char status = read(0x379);
  unsigned char data = read(0x378);
  for (;;) {
    next = floor_later(next, interval_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR) {
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned char s = read(0x379);
    const unsigned char d = read(0x378);
    if (s != status || d != data) {
      printf("%lld.%09ld %02x %02x\n", (long long)now.tv_sec, now.tv_nsec, s, d);
      fflush(stdout);
      status = s;
      data = d;
    }
    if (ns_between(start, now) >= end_ns) {
      return 0;
    }
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: velmoractl_floor set | watch MS SECONDS\n", stderr);
    return 2;
  }
  static const char* const needs[] = {"PortChange", "PortRead", "PortLastError"};
  struct floor_port port;
  if (floor_load_port("velmoractl_floor", needs, 3, &port) != 0) {
    return 1;
  }
  if (strcmp(argv[1], "set") == 0) {
    port.change(0x378, 0x00, 0x01);
    return port.last_error() == NULL ? 0 : 1;
  }
  if (strcmp(argv[1], "watch") != 0 || argc != 4) {
    return 2;
  }
  return watch(port.read, atoll(argv[2]) * 1000000LL, atoll(argv[3]) * 1000000000LL);
}
