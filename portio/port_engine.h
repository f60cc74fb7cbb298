// The engine behind PortOut, PortRead and PortChange: finds the kernel's
// parallel port for an address in a snapshot of the kernel's ports and
// reaches it through ppdev, claiming it only around each access, or falls
// back to direct I/O on that one address. A port that someone else holds for
// longer than kBusyAfter is busy and never reached around.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "kernel_ports.h"
#include "port_errors.h"
#include "result.h"

namespace portio {

// The processor's port I/O, the one part of the engine a test cannot fake
// with files. The kernel keeps I/O permissions per thread.
struct DirectIo {
  // ioperm(address, 1, 1) for the calling thread: 0, or the errno it failed with.
  std::function<int(std::uint16_t address)> permit;
  std::function<void(std::uint16_t address, std::uint8_t data)> out;
  // What `permit` would return on the calling thread, found without asking it.
  std::function<int(std::uint16_t address)> predict;
  std::function<std::uint8_t(std::uint16_t address)> in;
};

// How long an access waits for a port that another program holds, or that
// one of ours has locked, before it calls the port busy. It never waits
// longer, and never in the kernel.
inline constexpr std::chrono::milliseconds kBusyAfter{50};
// How long an access waits for its turn behind another program of ours,
// which keeps its lock only for one access: longer than kBusyAfter, since a
// busy machine can stop such a program for a while in the middle of one,
// yet bounded, so that a stuck one makes the port busy rather than hang us.
inline constexpr std::chrono::milliseconds kTurnWait{1000};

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
  // a write reads no file and opens nothing: through ppdev it is a lock, a
  // look at the holder, a claim, one ioctl and the release; by direct I/O
  // one outb.
  velmora::Status Write(std::uint16_t address, std::uint8_t data);
  // Reads the data register where `address` is a kernel port's base, its
  // status register at base + 1; other addresses, and where ppdev cannot be
  // used, by direct I/O. Base + 2 of a ppdev port is refused: ppdev keeps a
  // copy of the control register per program, not the port's own value.
  velmora::Result<std::uint8_t> Read(std::uint16_t address);
  // Under one claim: reads the data register at `address`, clears the bits
  // of `clear`, sets those of `set`, writes the result and returns it.
  velmora::Result<std::uint8_t> Change(std::uint16_t address, std::uint8_t clear, std::uint8_t set);

  // For the report, which changes nothing.
  const SystemPaths& Paths() const { return paths_; }
  // The parportN whose ppdev device the engine keeps open for `address`.
  std::optional<int> DeviceFor(std::uint16_t address) const;
  // Whether the calling thread has been granted direct I/O on `address`.
  bool DirectGranted(std::uint16_t address) const;
  // What ioperm would answer on the calling thread, without asking it:
  // asking would grant.
  int PredictDirect(std::uint16_t address) const;

  // The port in `look` with base address `base` to reach through ppdev, or
  // why ppdev cannot be used there.
  static velmora::Result<const KernelPort*> PpdevPort(const velmora::Result<KernelPorts>& look,
                                                      const SystemPaths& paths, std::uint16_t base);

 private:
  using Clock = std::chrono::steady_clock;
  // One access: which register at the address, and what to do with it.
  struct Op {
    AccessKind kind;
    std::uint8_t data = 0;            // write
    std::uint8_t clear = 0, set = 0;  // change
  };
  // A ppdev device kept open, unclaimed, between accesses.
  struct Device {
    Fd fd;
    Fd active;  // its port's devices/active, read before each claim
    int number = 0;
  };
  // An flock on an open device, let go when it goes.
  class Lock {
   public:
    explicit Lock(int fd) : fd_(fd) {}
    Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock();

   private:
    int fd_;
  };

  velmora::Result<std::uint8_t> Access(std::uint16_t address, const Op& op);
  velmora::Result<Device> Open(const KernelPort& port) const;
  // Our own programs' lock on the device (waited for up to kTurnWait), then
  // a free port (waited for until `deadline`, or for kBusyAfter after a wait
  // for the lock); else why the port is busy.
  velmora::Result<Lock> Take(const Device& device, std::uint16_t base,
                             Clock::time_point deadline) const;
  // PPCLAIM, the access, PPRELEASE.
  velmora::Result<std::uint8_t> ClaimAndDo(const Device& device, int offset, const Op& op) const;
  velmora::Result<std::uint8_t> Direct(std::uint16_t address, const Op& op);

  SystemPaths paths_;
  DirectIo io_;
  std::map<std::uint16_t, Device> devices_;  // ppdev devices we keep open, by base address
  // The holder of each kernel port that is reached by direct I/O, by address.
  struct Watch {
    Fd fd;  // its devices/active
    int number = 0;
    std::uint16_t base = 0;
  };
  std::map<std::uint16_t, Watch> direct_watch_;
};

}  // namespace portio
