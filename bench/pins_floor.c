/* The floor that the pins window's idle cost is measured against: the least
 * a program can do for the same watching, in plain C. It loads the port
 * library by file name as the pins window does and reads the data register,
 * then the status register, once each every 10 ms (asking PortLastError
 * after each, as a program that shows a failure must), sleeping by
 * clock_nanosleep to absolute deadlines on the monotonic clock, until
 * SIGTERM ends it. It prints nothing.
 *
 * usage: pins_floor [BASE]   (hexadecimal, 378 when left out) */
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef unsigned char (*read_fn)(unsigned short);
typedef const char* (*last_error_fn)(void);

static const long kIntervalNs = 10000000L;

int main(int argc, char** argv) {
  if (argc > 2) {
    fputs("usage: pins_floor [BASE]\n", stderr);
    return 2;
  }
  const unsigned short base = (unsigned short)(argc == 2 ? strtoul(argv[1], NULL, 16) : 0x378);
  void* library = dlopen("libportio.so", RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "pins_floor: %s\n", dlerror());
    return 1;
  }
  /* POSIX's way from a symbol to a function pointer. */
  read_fn read;
  last_error_fn last_error;
  *(void**)&read = dlsym(library, "PortRead");
  *(void**)&last_error = dlsym(library, "PortLastError");
  if (read == NULL || last_error == NULL) {
    fputs("pins_floor: the library lacks PortRead or PortLastError\n", stderr);
    return 1;
  }
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    /* Calls through pointers into the library: the compiler keeps them. */
    (void)read(base);
    (void)last_error();
    (void)read((unsigned short)(base + 1));
    (void)last_error();
    next.tv_nsec += kIntervalNs;
    if (next.tv_nsec >= 1000000000L) {
      ++next.tv_sec;
      next.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR) {
    }
  }
}
