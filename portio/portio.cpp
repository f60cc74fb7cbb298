// The C face of the port library: one engine for the process, a message per
// thread, and nothing thrown across the boundary.
#include "portio.h"

#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "port_engine.h"
#include "port_report.h"

namespace {

struct Library {
  std::mutex lock;
  portio::PortEngine ports;
};

Library& TheLibrary() {
  // The ppdev devices it opens stay open, unclaimed, until the process ends.
  static Library library;
  return library;
}

// Texts for when there is no memory left to build one.
constexpr const char* kWriteOutOfMemory =
    "The port library ran out of memory while writing to the parallel port.";
constexpr const char* kReadOutOfMemory =
    "The port library ran out of memory while reading from the parallel port.";
constexpr const char* kReportOutOfMemory =
    "The port library ran out of memory while making its report on the parallel ports.";
// The engine throws nothing else; should a lock or the library fail all the
// same, the caller still gets a failure rather than an exception through C.
constexpr const char* kWriteUnexpected =
    "The port library failed unexpectedly while writing to the parallel port.";
constexpr const char* kReadUnexpected =
    "The port library failed unexpectedly while reading from the parallel port.";
constexpr const char* kReportUnexpected =
    "The port library failed unexpectedly while making its report on the parallel ports.";

struct ThreadState {
  std::string error;
  const char* last_error = nullptr;  // null after an access that reached the port
  std::string report;
};

ThreadState& ThisThread() {
  thread_local ThreadState state;
  return state;
}

// Runs one access of the engine under the library's lock and keeps its
// error for PortLastError; the value is 0 on failure.
template <class Access>
unsigned char Run(Access access, const char* out_of_memory, const char* unexpected) {
  ThreadState& state = ThisThread();
  try {
    Library& library = TheLibrary();
    std::lock_guard guard(library.lock);
    const velmora::Result<std::uint8_t> done = access(library.ports);
    state.last_error = nullptr;
    if (!done) {
      state.error = done.error();
      state.last_error = state.error.c_str();
      return 0;
    }
    return *done;
  } catch (const std::bad_alloc&) {
    // The engine reports every other trouble as a message; memory is the one
    // thing it cannot.
    state.last_error = out_of_memory;
  } catch (...) {
    state.last_error = unexpected;
  }
  return 0;
}

}  // namespace

extern "C" void PortOut(unsigned short port, unsigned char data) {
  Run(
      [&](portio::PortEngine& ports) -> velmora::Result<std::uint8_t> {
        if (velmora::Status written = ports.Write(port, data); !written) {
          return velmora::Error{written.error()};
        }
        return data;
      },
      kWriteOutOfMemory, kWriteUnexpected);
}

extern "C" unsigned char PortRead(unsigned short port) {
  return Run([&](portio::PortEngine& ports) { return ports.Read(port); }, kReadOutOfMemory,
             kReadUnexpected);
}

extern "C" unsigned char PortChange(unsigned short port, unsigned char clear, unsigned char set) {
  return Run([&](portio::PortEngine& ports) { return ports.Change(port, clear, set); },
             kWriteOutOfMemory, kWriteUnexpected);
}

extern "C" const char* PortLastError(void) {
  return ThisThread().last_error;
}

extern "C" const char* PortReport(const unsigned short* addresses, unsigned count) {
  ThreadState& state = ThisThread();
  try {
    Library& library = TheLibrary();
    std::lock_guard guard(library.lock);
    state.report = portio::Report(
        library.ports, addresses != nullptr ? std::span<const unsigned short>(addresses, count)
                                            : std::span<const unsigned short>());
    return state.report.c_str();
  } catch (const std::bad_alloc&) {
    return kReportOutOfMemory;
  } catch (...) {
    return kReportUnexpected;
  }
}

extern "C" unsigned PortBases(unsigned short* bases, unsigned capacity) {
  try {
    // The paths are fixed when the engine is made; the look-up itself
    // touches no state of the library.
    const velmora::Result<portio::KernelPorts> look =
        portio::LookAtKernelPorts(TheLibrary().ports.Paths());
    if (!look) {
      return 0;
    }
    return look->Bases(bases != nullptr ? std::span<unsigned short>(bases, capacity)
                                        : std::span<unsigned short>());
  } catch (...) {
    return 0;
  }
}
