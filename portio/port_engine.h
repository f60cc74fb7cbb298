// The engine behind PortOut: finds the kernel's parallel port for a base
// address in a snapshot of the kernel's ports, reaches it through ppdev, or
// falls back to direct I/O on that one address; a port that someone else
// holds is busy and never written around.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "kernel_ports.h"
#include "port_report.h"
#include "result.h"

namespace portio {

// What `permit` returns on a processor without an I/O port space.
inline constexpr int kNoPortIo = -1;

// The processor's port I/O, the one part of the engine a test cannot fake
// with files. The kernel keeps I/O permissions per thread.
struct DirectIo {
  // ioperm(address, 1, 1) for the calling thread: 0, or the errno it failed with.
  std::function<int(std::uint16_t address)> permit;
  std::function<void(std::uint16_t address, std::uint8_t data)> out;
  // What `permit` would return on the calling thread, found without asking it.
  std::function<int(std::uint16_t address)> predict;
};

// ioperm, outb, and a look at the thread's CAP_SYS_RAWIO.
DirectIo ProcessorIo();

// Scoped file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class PortEngine {
 public:
  explicit PortEngine(SystemPaths paths = {}, DirectIo io = ProcessorIo())
      : paths_(std::move(paths)), io_(std::move(io)) {}

  // Writes `data` to the data register at `address`. After the first success
  // a write costs one ioctl or one outb.
  velmora::Status Write(std::uint16_t address, std::uint8_t data);

  // For the report, which changes nothing.
  const SystemPaths& Paths() const { return paths_; }
  // The parportN whose ppdev device the engine holds for `address`.
  std::optional<int> DeviceFor(std::uint16_t address) const;
  // Whether the calling thread has been granted direct I/O on `address`.
  bool DirectGranted(std::uint16_t address) const;
  // What ioperm would answer on the calling thread, without asking it:
  // asking would grant.
  int PredictDirect(std::uint16_t address) const;

  // The port in `look` to reach `address` through ppdev, or why ppdev cannot
  // be used there.
  static velmora::Result<const KernelPort*> PpdevPort(const velmora::Result<KernelPorts>& look,
                                                      const SystemPaths& paths,
                                                      std::uint16_t address);

 private:
  struct Device {
    Fd fd;
    int number = 0;
  };
  velmora::Status ClaimAndWrite(std::uint16_t address, const KernelPort& port, std::uint8_t data);
  velmora::Status WriteDirect(std::uint16_t address, std::uint8_t data);

  SystemPaths paths_;
  DirectIo io_;
  std::map<std::uint16_t, Device> devices_;  // ppdev devices we hold, by base address
};

}  // namespace portio
