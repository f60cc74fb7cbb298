#include "port_access.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define PORTIO_HAVE_DIRECT_IO 1
#else
#define PORTIO_HAVE_DIRECT_IO 0
#endif

namespace portio {
namespace {

// Character-device major number of ppdev (PP_MAJOR in the kernel).
constexpr unsigned kPpdevMajor = 99;

std::optional<std::string> ReadFirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) {
    return std::nullopt;
  }
  return line;
}

std::string Trim(std::string s) {
  const auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

std::string GroupName(gid_t gid) {
  if (const group* g = getgrgid(gid)) {
    return g->gr_name;
  }
  return std::to_string(gid);
}

}  // namespace

std::string Hex(std::uint16_t address) {
  std::ostringstream out;
  out << "0x" << std::hex << std::uppercase << address;
  return out.str();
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

std::optional<int> FindParport(const std::filesystem::path& parport_proc, std::uint16_t base) {
  std::error_code ec;
  std::vector<int> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(parport_proc, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("parport", 0) != 0) {
      continue;
    }
    if (const auto n = ParseInt(std::string_view(name).substr(7)); n && *n >= 0) {
      numbers.push_back(*n);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  for (const int n : numbers) {
    // "888\t1912": the base address and the high base, in decimal.
    const auto line = ReadFirstLine(parport_proc / ("parport" + std::to_string(n)) / "base-addr");
    if (!line) {
      continue;
    }
    std::istringstream fields(*line);
    long value = -1;
    if (fields >> value && value == base) {
      return n;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ActiveHolder(const std::filesystem::path& parport_proc, int number) {
  const auto line =
      ReadFirstLine(parport_proc / ("parport" + std::to_string(number)) / "devices" / "active");
  if (!line) {
    return std::nullopt;
  }
  std::string holder = Trim(*line);
  if (holder.empty() || holder == "none") {
    return std::nullopt;
  }
  return holder;
}

WriteError PortAccess::Write(std::uint16_t address, std::uint8_t data) {
  if (const auto it = claimed_.find(address); it != claimed_.end()) {
    if (ioctl(it->second.get(), PPWDATA, &data) == 0) {
      return std::nullopt;
    }
    // The device went away under us (driver unloaded): start afresh.
    claimed_.erase(it);
  }
#if PORTIO_HAVE_DIRECT_IO
  if (direct_.contains(address)) {
    outb(data, address);
    return std::nullopt;
  }
#endif

  Attempt ppdev = WriteThroughPpdev(address, data);
  if (!ppdev.error || ppdev.busy) {
    return ppdev.error;
  }
  const WriteError direct = WriteDirect(address, data);
  if (!direct) {
    return std::nullopt;
  }
  return "Cannot write to the parallel port at " + Hex(address) + ". Tried ppdev: " + *ppdev.error +
         ". Tried direct I/O: " + *direct +
         ". To get access, load the drivers (sudo modprobe parport_pc ppdev), join group lp "
         "(sudo usermod -aG lp $USER) and log in again; or run with the rights for direct I/O "
         "(CAP_SYS_RAWIO)." +
         LockdownNote();
}

PortAccess::Attempt PortAccess::WriteThroughPpdev(std::uint16_t address, std::uint8_t data) {
  std::error_code ec;
  if (!std::filesystem::is_directory(paths_.parport_proc, ec)) {
    return {"the kernel's parallel-port driver is not loaded (no " + paths_.parport_proc.string() +
            ")"};
  }
  const auto number = FindParport(paths_.parport_proc, address);
  if (!number) {
    return {"the kernel has no parallel port at " + Hex(address)};
  }
  const std::string port = "parport" + std::to_string(*number);
  const std::filesystem::path node = paths_.dev / port;

  // Look before opening: opening some other kind of device can have effects.
  struct stat before {};
  if (::stat(node.c_str(), &before) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      return {port + " is at " + Hex(address) + " but " + node.string() +
              " does not exist (driver ppdev not loaded)"};
    }
    return {"cannot look at " + node.string() + ": " + ErrnoText(err)};
  }
  const auto is_ppdev_node = [&](const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == kPpdevMajor &&
           minor(st.st_rdev) == static_cast<unsigned>(*number);
  };
  if (!is_ppdev_node(before)) {
    return {node.string() + " is not the ppdev device of " + port + " (expected character device " +
            std::to_string(kPpdevMajor) + ":" + std::to_string(*number) + ")"};
  }

  // PPCLAIM waits for as long as another holder keeps the port, and a wait
  // cut short leaves the claim queued; so never claim a port that is held.
  if (const auto holder = ActiveHolder(paths_.parport_proc, *number)) {
    return {"Parallel port " + Hex(address) + " (" + port + ") is busy: " + *holder +
                " holds it. Close the program that uses the port" +
                (holder->rfind("lp", 0) == 0 ? " or unload the printer driver (sudo modprobe -r lp)"
                                             : "") +
                " and try again.",
            true};
  }
  Fd fd(::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    const int err = errno;
    if (err == EACCES || err == EPERM) {
      return {"no permission to open " + node.string() + " (it belongs to group " +
              GroupName(before.st_gid) + ")"};
    }
    if (err == ENXIO || err == ENODEV) {
      return {"cannot open " + node.string() + ": " + ErrnoText(err) +
              " (driver ppdev not loaded)"};
    }
    return {"cannot open " + node.string() + ": " + ErrnoText(err)};
  }
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0 || !is_ppdev_node(after) || after.st_rdev != before.st_rdev) {
    return {node.string() + " changed while it was opened"};
  }

  if (ioctl(fd.get(), PPCLAIM) != 0) {
    return {"claiming " + port + " failed: " + ErrnoText(errno)};
  }
  if (ioctl(fd.get(), PPWDATA, &data) != 0) {
    return {"writing the data register of " + port + " failed: " + ErrnoText(errno)};
  }
  claimed_[address] = std::move(fd);
  return {};
}

WriteError PortAccess::WriteDirect(std::uint16_t address, std::uint8_t data) {
#if PORTIO_HAVE_DIRECT_IO
  if (ioperm(address, 1, 1) != 0) {
    const int err = errno;
    if (err == EPERM) {
      return "ioperm refused " + Hex(address) + " (needs CAP_SYS_RAWIO, as root has)";
    }
    if (err == ENOSYS) {
      return "this kernel has no ioperm (built without CONFIG_X86_IOPL_IOPERM)";
    }
    return "ioperm " + Hex(address) + " failed: " + ErrnoText(err);
  }
  outb(data, address);
  direct_.insert(address);
  return std::nullopt;
#else
  (void)address;
  (void)data;
  return "direct port I/O does not exist on this processor";
#endif
}

std::string PortAccess::LockdownNote() const {
  // "none [integrity] confidentiality": the bracketed word is the mode.
  const auto line = ReadFirstLine(paths_.lockdown);
  if (!line) {
    return {};
  }
  const auto open = line->find('[');
  const auto close = line->find(']', open);
  if (open == std::string::npos || close == std::string::npos) {
    return {};
  }
  const std::string mode = line->substr(open + 1, close - open - 1);
  if (mode == "none") {
    return {};
  }
  return " This kernel is locked down (" + mode +
         "), which forbids direct I/O even to root: use ppdev.";
}

}  // namespace portio
