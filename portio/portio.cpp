// The C face of the port library: one engine for the process, a message per
// thread, and nothing thrown across the boundary.
#include "portio.h"

#include <mutex>
#include <string>

#include "port_access.h"

namespace {

struct Library {
  std::mutex lock;
  portio::PortAccess ports;
};

Library& TheLibrary() {
  // The ppdev devices it holds stay claimed until the process ends.
  static Library library;
  return library;
}

thread_local std::string last_error;
thread_local bool last_failed = false;

}  // namespace

extern "C" void PortOut(unsigned short port, unsigned char data) {
  try {
    Library& library = TheLibrary();
    std::lock_guard guard(library.lock);
    const portio::WriteError error = library.ports.Write(port, data);
    last_failed = error.has_value();
    if (last_failed) {
      last_error = *error;
    }
  } catch (...) {
    last_failed = true;
    last_error = "The port library ran out of memory while writing to the parallel port.";
  }
}

extern "C" const char* PortLastError(void) {
  return last_failed ? last_error.c_str() : nullptr;
}
