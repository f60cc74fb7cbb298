// The engine behind PortOut: finds the kernel's parallel port for a base
// address, claims it through ppdev and keeps it, or falls back to direct I/O
// on that one address.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace portio {

// Where the engine looks; tests point these at a fake tree.
struct SystemPaths {
  std::filesystem::path parport_proc = "/proc/sys/dev/parport";
  std::filesystem::path dev = "/dev";
  std::filesystem::path lockdown = "/sys/kernel/security/lockdown";
};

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

// Empty when the byte reached the data register, else the reason.
using WriteError = std::optional<std::string>;

// One entry /proc/sys/dev/parport/parportN.
struct KnownPort {
  int number = 0;
  std::optional<long> base;  // empty when base-addr cannot be read
};

// The ports the kernel knows, by number. `error` is set when the folder
// exists but cannot be read.
std::vector<KnownPort> ListParports(const std::filesystem::path& parport_proc,
                                    std::error_code& error);

// The number N of /proc/sys/dev/parport/parportN whose base address is `base`.
// parport_pc numbers ports in probe order, so the number says nothing about
// the address.
std::optional<int> FindParport(const std::filesystem::path& parport_proc, std::uint16_t base);

// The name of the driver that holds parportN now, or nothing when the port is
// free ("none") or the file cannot be read.
std::optional<std::string> ActiveHolder(const std::filesystem::path& parport_proc, int number);

// "0x378"
std::string Hex(std::uint16_t address);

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

class PortAccess {
 public:
  explicit PortAccess(SystemPaths paths = {}, DirectIo io = ProcessorIo())
      : paths_(std::move(paths)), io_(std::move(io)) {}

  // Writes `data` to the data register at `address`. After the first success
  // a write costs one ioctl or one outb.
  WriteError Write(std::uint16_t address, std::uint8_t data);

  // The ports the kernel knows and how a write to each of `addresses` would
  // go now, in the words of Write's errors. Opens no device and changes
  // nothing, here or in the kernel.
  std::string Report(std::span<const std::uint16_t> addresses) const;

 private:
  // How far the ppdev way gets for one address, found without opening.
  struct PpdevLook {
    std::optional<int> number;
    WriteError problem;  // why ppdev cannot be used; empty when the node may be tried
    bool busy = false;   // another program holds the port: do not go around it
    unsigned node_gid = 0;
  };
  struct Claim {
    Fd fd;
    int number = 0;
  };

  PpdevLook LookAtPpdev(std::uint16_t address) const;
  WriteError ClaimAndWrite(std::uint16_t address, const PpdevLook& look, std::uint8_t data);
  WriteError WriteDirect(std::uint16_t address, std::uint8_t data);
  std::string Failure(std::uint16_t address, const std::string& ppdev,
                      const std::string& direct) const;
  std::string ReportPorts() const;
  std::string ReportAddress(std::uint16_t address) const;
  std::string LockdownNote() const;
  std::optional<std::string> LockdownMode() const;
  std::filesystem::path Node(int number) const;

  SystemPaths paths_;
  DirectIo io_;
  std::map<std::uint16_t, Claim> claimed_;  // ppdev devices we hold, by base address
};

}  // namespace portio
