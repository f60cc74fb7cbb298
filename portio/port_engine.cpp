#include "port_engine.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define PORTIO_HAVE_DIRECT_IO 1
#else
#define PORTIO_HAVE_DIRECT_IO 0
#endif

namespace portio {
namespace {

// How often a wait for a port looks again.
constexpr std::chrono::milliseconds kPoll{1};

// Waits while the holder that `look` reads (`first` the one read already)
// holds the port at `base`, parportN `number`, until `deadline`: the busy
// sentence when the hold outlasts it.
template <class Look>
velmora::Status WaitWhileHeld(Holder first, const Look& look, std::uint16_t base, int number,
                              std::chrono::steady_clock::time_point deadline) {
  for (Holder now = std::move(first); now.state == Holder::State::Held; now = look()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return velmora::Error{BusyText(base, number, now.name)};
    }
    std::this_thread::sleep_for(kPoll);
  }
  return {};
}

// ioperm grants the calling thread alone (and the threads it starts later),
// so what has been granted is remembered on the thread it was granted to: a
// thread that never asked must ask before its first outb.
std::set<std::uint16_t>& DirectOnThisThread() {
  thread_local std::set<std::uint16_t> granted;
  return granted;
}

[[maybe_unused]] bool ThreadHasRawIo() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  return (data[CAP_SYS_RAWIO / 32].effective & (1u << (CAP_SYS_RAWIO % 32))) != 0;
}

}  // namespace

DirectIo ProcessorIo() {
#if PORTIO_HAVE_DIRECT_IO
  return {
      [](std::uint16_t address) { return ioperm(address, 1, 1) == 0 ? 0 : errno; },
      [](std::uint16_t address, std::uint8_t data) { outb(data, address); },
      [](std::uint16_t) {
        // An empty range is refused before anything is granted, and only a
        // kernel without ioperm answers ENOSYS instead of EINVAL.
        if (syscall(SYS_ioperm, 0UL, 0UL, 0) != 0 && errno == ENOSYS) {
          return ENOSYS;
        }
        // Beyond that ioperm asks for CAP_SYS_RAWIO of the calling thread and
        // for a kernel not locked down, which the engine looks at itself.
        return ThreadHasRawIo() ? 0 : EPERM;
      },
      [](std::uint16_t address) { return static_cast<std::uint8_t>(inb(address)); },
  };
#else
  return {
      [](std::uint16_t) { return kNoPortIo; },
      [](std::uint16_t, std::uint8_t) {},
      [](std::uint16_t) { return kNoPortIo; },
      [](std::uint16_t) { return std::uint8_t{0}; },
  };
#endif
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::optional<int> PortEngine::DeviceFor(std::uint16_t address) const {
  if (const auto it = devices_.find(address); it != devices_.end()) {
    return it->second.number;
  }
  return std::nullopt;
}

bool PortEngine::DirectGranted(std::uint16_t address) const {
  return DirectOnThisThread().contains(address);
}

int PortEngine::PredictDirect(std::uint16_t address) const {
  const int err = io_.predict(address);
  return err == 0 && LockdownMode(paths_) ? EPERM : err;
}

velmora::Result<const KernelPort*> PortEngine::PpdevPort(const velmora::Result<KernelPorts>& look,
                                                         const SystemPaths& paths,
                                                         std::uint16_t base) {
  if (!look) {
    return velmora::Error{look.error()};
  }
  if (!look->driver) {
    return velmora::Error{NoDriverText(paths.parport_proc)};
  }
  const KernelPort* port = look->WithBase(base);
  if (port == nullptr) {
    return velmora::Error{NoPortText(base)};
  }
  if (port->node.state != Node::State::Ppdev) {
    return velmora::Error{NodeProblemText(port->node, port->number, base)};
  }
  return port;
}

velmora::Status PortEngine::Write(std::uint16_t address, std::uint8_t data) {
  const auto written = Access(address, {AccessKind::Write, data});
  if (!written) {
    return velmora::Error{written.error()};
  }
  return {};
}

velmora::Result<std::uint8_t> PortEngine::Read(std::uint16_t address) {
  return Access(address, {AccessKind::Read});
}

velmora::Result<std::uint8_t> PortEngine::Change(std::uint16_t address, std::uint8_t clear,
                                                 std::uint8_t set) {
  return Access(address, {AccessKind::Change, 0, clear, set});
}

velmora::Result<std::uint8_t> PortEngine::Access(std::uint16_t address, const Op& op) {
  const Clock::time_point deadline = Clock::now() + kBusyAfter;
  // The registers an access may mean at `address`, as offsets from a port's
  // base: a write only the data register, as ever; a read the status
  // register too; base + 2 only to refuse it.
  const int last_offset = op.kind == AccessKind::Write ? 0 : 2;
  const auto base_at = [&](int offset) { return static_cast<std::uint16_t>(address - offset); };

  for (int offset = 0; offset <= last_offset && offset <= address; ++offset) {
    const auto it = devices_.find(base_at(offset));
    if (it == devices_.end()) {
      continue;
    }
    if (offset == 2 || (offset == 1 && op.kind == AccessKind::Change)) {
      return velmora::Error{
          OtherRegisterText(op.kind, address, it->second.number, base_at(offset))};
    }
    {
      auto lock = Take(it->second, base_at(offset), deadline);
      if (!lock) {
        return velmora::Error{lock.error()};
      }
      if (auto done = ClaimAndDo(it->second, offset, op)) {
        return done;
      }
    }
    // The device went away under us (driver unloaded): start afresh.
    devices_.erase(it);
    break;
  }
  if (DirectGranted(address)) {
    if (const auto watched = direct_watch_.find(address); watched != direct_watch_.end()) {
      // A kernel's port reached by direct I/O is still never reached around
      // a holder that has come since.
      const auto holder = [fd = watched->second.fd.get()] { return HolderFromFile(fd); };
      if (auto free = WaitWhileHeld(holder(), holder, watched->second.base, watched->second.number,
                                    deadline);
          !free) {
        return velmora::Error{free.error()};
      }
    }
    return Direct(address, op);
  }

  const velmora::Result<KernelPorts> look = LookAtKernelPorts(paths_);
  const KernelPort* port = nullptr;
  int offset = 0;
  for (int o = 0; look && o <= last_offset && o <= address; ++o) {
    if ((port = look->WithBase(base_at(o))) != nullptr) {
      offset = o;
      break;
    }
  }
  const std::uint16_t base = port != nullptr ? port->base : address;
  if (port != nullptr && port->node.state == Node::State::Ppdev &&
      (offset == 2 || (offset == 1 && op.kind == AccessKind::Change))) {
    return velmora::Error{OtherRegisterText(op.kind, address, port->number, base)};
  }
  // Through ppdev the lock and the holder are looked at before each claim,
  // so that PPCLAIM never waits behind a holder.
  const auto way = PpdevPort(look, paths_, base);
  std::string ppdev;
  if (!way) {
    ppdev = way.error();
  } else if (auto device = Open(**way); !device) {
    ppdev = device.error();
  } else {
    auto lock = Take(*device, base, deadline);
    if (!lock) {
      return velmora::Error{lock.error()};
    }
    auto done = ClaimAndDo(*device, offset, op);
    if (done) {
      devices_[base] = std::move(*device);
      return done;
    }
    ppdev = done.error();
  }
  // A port the kernel knows and someone holds is busy also where ppdev
  // cannot be used: direct I/O would go behind the holder's back. A short
  // hold is waited for.
  if (port != nullptr) {
    const auto holder = [this, number = port->number] { return HolderOf(paths_, number); };
    if (auto free = WaitWhileHeld(port->holder, holder, base, port->number, deadline); !free) {
      return velmora::Error{free.error()};
    }
  }
  if (const int err = io_.permit(address); err != 0) {
    return velmora::Error{
        FailureText(op.kind, address, ppdev, DirectErrorText(address, err), LockdownMode(paths_))};
  }
  DirectOnThisThread().insert(address);
  if (port != nullptr && !direct_watch_.contains(address)) {
    if (Fd active(::open(ActiveFile(paths_, port->number).c_str(), O_RDONLY | O_CLOEXEC)); active) {
      direct_watch_[address] = {std::move(active), port->number, base};
    }
  }
  return Direct(address, op);
}

velmora::Result<PortEngine::Device> PortEngine::Open(const KernelPort& port) const {
  const std::filesystem::path& node = port.node.path;
  Fd fd(::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    const int err = errno;
    if (err == EACCES || err == EPERM) {
      return velmora::Error{NoPermissionText(node, port.node.group)};
    }
    return velmora::Error{OpenErrorText(node, err)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !IsPpdevDevice(st.st_mode, st.st_rdev, port.number)) {
    return velmora::Error{ChangedText(node)};
  }
  // Kept open, so that later accesses read the holder without opening
  // anything; where it cannot be opened the holder counts as unknown.
  Fd active(::open(ActiveFile(paths_, port.number).c_str(), O_RDONLY | O_CLOEXEC));
  return Device{std::move(fd), std::move(active), port.number};
}

PortEngine::Lock::~Lock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
  }
}

velmora::Result<PortEngine::Lock> PortEngine::Take(const Device& device, std::uint16_t base,
                                                   Clock::time_point deadline) const {
  const auto holder = [&] {
    return device.active ? HolderFromFile(device.active.get()) : Holder{};
  };
  // Our own programs take turns by this lock, so that none of them queues a
  // claim in the kernel behind another.
  const Clock::time_point turn_deadline = Clock::now() + kTurnWait;
  bool waited = false;
  while (::flock(device.fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      break;  // a file system without locks: go on with the holder's word alone
    }
    if (Clock::now() >= turn_deadline) {
      const Holder now = holder();
      return velmora::Error{
          BusyText(base, device.number,
                   now.state == Holder::State::Held ? now.name : LockHolderText(device.number))};
    }
    waited = true;
    std::this_thread::sleep_for(kPoll);
  }
  if (waited) {
    deadline = std::max(deadline, Clock::now() + kBusyAfter);
  }
  Lock lock(device.fd.get());
  if (auto free = WaitWhileHeld(holder(), holder, base, device.number, deadline); !free) {
    return velmora::Error{free.error()};
  }
  return lock;
}

velmora::Result<std::uint8_t> PortEngine::ClaimAndDo(const Device& device, int offset,
                                                     const Op& op) const {
  const int fd = device.fd.get();
  if (ioctl(fd, PPCLAIM) != 0) {
    return velmora::Error{ClaimErrorText(device.number, errno)};
  }
  std::uint8_t value = op.data;
  int failed = 0;
  switch (op.kind) {
    case AccessKind::Write:
      failed = ioctl(fd, PPWDATA, &value) != 0 ? errno : 0;
      break;
    case AccessKind::Read:
      failed = ioctl(fd, offset == 0 ? PPRDATA : PPRSTATUS, &value) != 0 ? errno : 0;
      break;
    case AccessKind::Change:
      failed = ioctl(fd, PPRDATA, &value) != 0 ? errno : 0;
      if (failed == 0) {
        value = static_cast<std::uint8_t>((value & ~op.clear) | op.set);
        failed = ioctl(fd, PPWDATA, &value) != 0 ? errno : 0;
      }
      break;
  }
  ioctl(fd, PPRELEASE);
  if (failed != 0) {
    return velmora::Error{RegisterErrorText(device.number, op.kind, failed)};
  }
  return value;
}

velmora::Result<std::uint8_t> PortEngine::Direct(std::uint16_t address, const Op& op) {
  switch (op.kind) {
    case AccessKind::Write:
      io_.out(address, op.data);
      return op.data;
    case AccessKind::Read:
      return io_.in(address);
    case AccessKind::Change: {
      const auto value = static_cast<std::uint8_t>((io_.in(address) & ~op.clear) | op.set);
      io_.out(address, value);
      return value;
    }
  }
  return op.data;
}

}  // namespace portio
