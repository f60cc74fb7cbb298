// The engine behind PortOut: finds the kernel's parallel port for a base
// address, claims it through ppdev and keeps it, or falls back to direct I/O
// on that one address.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace portio {

// Where the engine looks; tests point these at a fake tree.
struct SystemPaths {
  std::filesystem::path parport_proc = "/proc/sys/dev/parport";
  std::filesystem::path dev = "/dev";
  std::filesystem::path lockdown = "/sys/kernel/security/lockdown";
};

// Empty when the byte reached the data register, else the reason.
using WriteError = std::optional<std::string>;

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
  explicit PortAccess(SystemPaths paths = {}) : paths_(std::move(paths)) {}

  // Writes `data` to the data register at `address`. After the first success
  // a write costs one ioctl or one outb.
  WriteError Write(std::uint16_t address, std::uint8_t data);

 private:
  struct Attempt {
    WriteError error;
    bool busy = false;  // another program holds the port: do not go around it
  };
  Attempt WriteThroughPpdev(std::uint16_t address, std::uint8_t data);
  WriteError WriteDirect(std::uint16_t address, std::uint8_t data);
  std::string LockdownNote() const;

  SystemPaths paths_;
  std::map<std::uint16_t, Fd> claimed_;  // ppdev devices we hold, by base address
  std::set<std::uint16_t> direct_;       // addresses ioperm has opened to us
};

}  // namespace portio
