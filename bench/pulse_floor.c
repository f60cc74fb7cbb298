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
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <time.h>

typedef void (*port_out_fn)(unsigned short, unsigned char);
typedef const char* (*last_error_fn)(void);

static struct timespec later(struct timespec at, long long ns) {
  at.tv_sec += (time_t)(ns / 1000000000LL);
  at.tv_nsec += (long)(ns % 1000000000LL);
  if (at.tv_nsec >= 1000000000L) {
    ++at.tv_sec;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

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
  void* library = dlopen("libportio.so", RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "pulse_floor: %s\n", dlerror());
    return 1;
  }
  /* POSIX's way from a symbol to a function pointer. */
  port_out_fn port_out;
  last_error_fn last_error;
  *(void**)&port_out = dlsym(library, "PortOut");
  *(void**)&last_error = dlsym(library, "PortLastError");
  if (port_out == NULL || last_error == NULL) {
    fputs("pulse_floor: the library lacks PortOut or PortLastError\n", stderr);
    return 1;
  }
  for (long k = 0; k < count; ++k) {
    struct timespec at;
    port_out(0x378, 0x01);
    clock_gettime(CLOCK_MONOTONIC, &at);
    if (last_error() != NULL) {
      fprintf(stderr, "pulse_floor: %s\n", last_error());
      return 1;
    }
    at = later(at, width_ns);
    sleep_until(&at);
    port_out(0x378, 0x00);
    at = later(at, gap_ns);
    sleep_until(&at);
  }
  return 0;
}
