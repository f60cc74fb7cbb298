/* What the C floors share: the port library looked up by file name, as our
 * programs look it up, and a point on the monotonic clock some nanoseconds
 * later. */
#ifndef BENCH_FLOOR_PORT_H
#define BENCH_FLOOR_PORT_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's routines; each is NULL where the library lacks it. */
struct floor_port {
  void (*out)(unsigned short port, unsigned char data);
  unsigned char (*read)(unsigned short port);
  unsigned char (*change)(unsigned short port, unsigned char clear, unsigned char set);
  const char* (*last_error)(void);
};

/* Loads PORTIO_LIBRARY_NAME and resolves its routines into `port`. 0 when it
 * is loaded and has each routine that `needs` names (PortOut, PortRead,
 * PortChange, PortLastError, as many as `count`); else 1, after one line
 * "PROGRAM: ..." on standard error that says what is wrong. */
int floor_load_port(const char* program, const char* const* needs, int count,
                    struct floor_port* port);

/* `at` plus `ns` nanoseconds. */
struct timespec floor_later(struct timespec at, long long ns);

#ifdef __cplusplus
}
#endif

#endif
