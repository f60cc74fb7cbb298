#include "floor_port.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "portio.h"

/* POSIX's way from a symbol to a function pointer. */
static void resolve(void* library, const char* name, void* function) {
  *(void**)function = dlsym(library, name);
}

/* Whether `port` has the routine called `name`. */
static int has(const struct floor_port* port, const char* name) {
  if (strcmp(name, "PortOut") == 0) {
    return port->out != NULL;
  }
  if (strcmp(name, "PortRead") == 0) {
    return port->read != NULL;
  }
  if (strcmp(name, "PortChange") == 0) {
    return port->change != NULL;
  }
  return strcmp(name, "PortLastError") == 0 && port->last_error != NULL;
}

int floor_load_port(const char* program, const char* const* needs, int count,
                    struct floor_port* port) {
  void* library = dlopen(PORTIO_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s: %s\n", program, dlerror());
    return 1;
  }
  resolve(library, "PortOut", &port->out);
  resolve(library, "PortRead", &port->read);
  resolve(library, "PortChange", &port->change);
  resolve(library, "PortLastError", &port->last_error);
  int lacking = 0;
  for (int k = 0; k < count; ++k) {
    lacking |= !has(port, needs[k]);
  }
  if (!lacking) {
    return 0;
  }
  /* "the library lacks PortOut or PortLastError": all it needs, as one. */
  fprintf(stderr, "%s: the library lacks ", program);
  for (int k = 0; k < count; ++k) {
    fprintf(stderr, "%s%s", k == 0 ? "" : k + 1 == count ? " or " : ", ", needs[k]);
  }
  fputc('\n', stderr);
  return 1;
}

struct timespec floor_later(struct timespec at, long long ns) {
  at.tv_sec += (time_t)(ns / 1000000000LL);
  at.tv_nsec += (long)(ns % 1000000000LL);
  if (at.tv_nsec >= 1000000000L) {
    ++at.tv_sec;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}
