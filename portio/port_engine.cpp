#include "port_engine.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define PORTIO_HAVE_DIRECT_IO 1
#else
#define PORTIO_HAVE_DIRECT_IO 0
#endif

namespace portio {
namespace {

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
  };
#else
  return {
      [](std::uint16_t) { return kNoPortIo; },
      [](std::uint16_t, std::uint8_t) {},
      [](std::uint16_t) { return kNoPortIo; },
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
                                                         std::uint16_t address) {
  if (!look) {
    return velmora::Error{look.error()};
  }
  if (!look->driver) {
    return velmora::Error{NoDriverText(paths.parport_proc)};
  }
  const KernelPort* port = look->WithBase(address);
  if (port == nullptr) {
    return velmora::Error{NoPortText(address)};
  }
  if (port->node.state != Node::State::ppdev) {
    return velmora::Error{NodeProblemText(port->node, port->number, address)};
  }
  return port;
}

velmora::Status PortEngine::Write(std::uint16_t address, std::uint8_t data) {
  if (const auto it = devices_.find(address); it != devices_.end()) {
    if (ioctl(it->second.fd.get(), PPWDATA, &data) == 0) {
      return {};
    }
    // The device went away under us (driver unloaded): start afresh.
    devices_.erase(it);
  }
  if (DirectGranted(address)) {
    io_.out(address, data);
    return {};
  }

  const velmora::Result<KernelPorts> look = LookAtKernelPorts(paths_);
  // A port the kernel knows and someone holds is busy, whichever way we would
  // reach it: PPCLAIM would wait behind the holder, and direct I/O would write
  // behind its back.
  if (const KernelPort* port = look ? look->WithBase(address) : nullptr;
      port != nullptr && port->holder.state == Holder::State::held) {
    return velmora::Error{BusyText(address, port->number, port->holder.name)};
  }
  const auto way = PpdevPort(look, paths_, address);
  const velmora::Status ppdev =
      way ? ClaimAndWrite(address, **way, data) : velmora::Error{way.error()};
  if (ppdev) {
    return {};
  }
  const velmora::Status direct = WriteDirect(address, data);
  if (direct) {
    return {};
  }
  return velmora::Error{
      FailureText(AccessKind::write, address, ppdev.error(), direct.error(), LockdownMode(paths_))};
}

velmora::Status PortEngine::ClaimAndWrite(std::uint16_t address, const KernelPort& port,
                                          std::uint8_t data) {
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
  if (ioctl(fd.get(), PPCLAIM) != 0) {
    return velmora::Error{ClaimErrorText(port.number, errno)};
  }
  if (ioctl(fd.get(), PPWDATA, &data) != 0) {
    return velmora::Error{RegisterErrorText(port.number, AccessKind::write, errno)};
  }
  devices_[address] = {std::move(fd), port.number};
  return {};
}

velmora::Status PortEngine::WriteDirect(std::uint16_t address, std::uint8_t data) {
  if (const int err = io_.permit(address); err != 0) {
    return velmora::Error{DirectErrorText(address, err)};
  }
  DirectOnThisThread().insert(address);
  io_.out(address, data);
  return {};
}

}  // namespace portio
