// The kernel's parallel ports as data: one snapshot of everything the kernel
// and /dev say about each port, read at one look-up. The write engine and the
// report both work from it; neither reads /proc/sys/dev/parport or stats a
// node itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "result.h"

namespace portio {

// Where the library looks; tests point these at a fake tree.
struct SystemPaths {
  std::filesystem::path parport_proc = "/proc/sys/dev/parport";
  std::filesystem::path dev = "/dev";
  std::filesystem::path lockdown = "/sys/kernel/security/lockdown";
};

// Character-device major number of ppdev (PP_MAJOR in the kernel).
inline constexpr unsigned kPpdevMajor = 99;

// Who holds a port now, as its devices/active says.
struct Holder {
  enum class State { Unknown, Free, Held };
  State state = State::Unknown;  // unknown: the file cannot be read
  std::string name;              // when held: "lp0", "ppdev1"
};

// /dev/parportN, looked at without opening it.
struct Node {
  enum class State {
    Missing,     // no such file
    Unreadable,  // stat failed otherwise; `error` says why
    NotPpdev,    // something else than character device 99:N
    Ppdev,
  };
  State state = State::Missing;
  std::filesystem::path path;
  int error = 0;  // errno of stat when unreadable
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  bool may_open = false;  // for reading and writing, judged with the effective ids
};

// One entry /proc/sys/dev/parport/parportN.
struct KernelPort {
  int number = 0;
  // The first field of base-addr; 0 where it cannot be read or is beyond 16
  // bits, and for a port without an I/O address (a USB adapter's own
  // parport driver).
  std::uint16_t base = 0;
  std::optional<int> irq;            // empty when unknown; -1: none
  std::optional<std::string> modes;  // "PCSPP,TRISTATE"; empty when unknown
  Holder holder;
  Node node;
};

// The kernel's ports at one look-up, by number.
struct KernelPorts {
  bool driver = false;  // /proc/sys/dev/parport exists: the parport driver is loaded
  std::vector<KernelPort> ports;

  // The port whose base address is `base`; never one without an address.
  const KernelPort* WithBase(std::uint16_t base) const;
  // 1 + the highest N of a parportN; 0 when there is none.
  unsigned Count() const;
  // Fills bases[N], for every N below both Count() and bases.size(), with
  // the base address of parportN, 0 where there is none; returns Count().
  unsigned Bases(std::span<std::uint16_t> bases) const;
};

// Everything about every port, read now. An error (why the parport folder
// cannot be read) when it exists but cannot be listed.
velmora::Result<KernelPorts> LookAtKernelPorts(const SystemPaths& paths);

// Who holds parportN now: one read of its devices/active.
Holder HolderOf(const SystemPaths& paths, int number);

// The holder as an open devices/active file says it: one read from its start.
Holder HolderFromFile(int fd);

// The file a holder is read from, kept open by the engine for every access.
std::filesystem::path ActiveFile(const SystemPaths& paths, int number);

// /dev/parportN for parportN.
std::filesystem::path NodeOf(const SystemPaths& paths, int number);

// /dev/usb/lpN, the USB printer ports, in order.
std::vector<std::filesystem::path> UsbPrinterPorts(const SystemPaths& paths);

// The kernel's lockdown mode ("integrity", "confidentiality"); empty when
// it is not locked down or says nothing.
std::optional<std::string> LockdownMode(const SystemPaths& paths);

// Whether an open or stat'ed file is ppdev's device of parportN.
bool IsPpdevDevice(mode_t mode, dev_t device, int number);

// "parport2"
std::string PortName(int number);

}  // namespace portio
