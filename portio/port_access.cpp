#include "port_access.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/ppdev.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define PORTIO_HAVE_DIRECT_IO 1
#else
#define PORTIO_HAVE_DIRECT_IO 0
#endif

namespace portio {
namespace {

namespace fs = std::filesystem;

// Character-device major number of ppdev (PP_MAJOR in the kernel).
constexpr unsigned kPpdevMajor = 99;

// ioperm grants the calling thread alone (and the threads it starts later),
// so what has been granted is remembered on the thread it was granted to: a
// thread that never asked must ask before its first outb.
std::set<std::uint16_t>& DirectOnThisThread() {
  thread_local std::set<std::uint16_t> granted;
  return granted;
}

std::optional<std::string> ReadFirstLine(const fs::path& file) {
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

// getgrgid and getpwuid share one buffer per process; the _r forms do not.
std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// "crw-rw----", as ls writes it.
std::string ModeText(mode_t mode) {
  std::string text = S_ISCHR(mode)   ? "c"
                     : S_ISBLK(mode) ? "b"
                     : S_ISDIR(mode) ? "d"
                     : S_ISLNK(mode) ? "l"
                     : S_ISREG(mode) ? "-"
                                     : "?";
  const char* letters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) {
    text += (mode & (0400u >> bit)) ? letters[bit] : '-';
  }
  return text;
}

std::string PortName(int number) {
  return "parport" + std::to_string(number);
}

bool IsPpdevNode(const struct stat& st, int number) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == kPpdevMajor &&
         minor(st.st_rdev) == static_cast<unsigned>(number);
}

// The words of a write's errors, shared with the report.
std::string NoDriverText(const fs::path& parport_proc) {
  return "the kernel's parallel-port driver is not loaded (no " + parport_proc.string() + ")";
}

std::string CannotReadText(const fs::path& what, const std::error_code& error) {
  return "cannot read " + what.string() + ": " + error.message();
}

std::string NoPortText(std::uint16_t address) {
  return "the kernel has no parallel port at " + Hex(address);
}

std::string BusyText(std::uint16_t address, int number, const std::string& holder) {
  return "Parallel port " + Hex(address) + " (" + PortName(number) + ") is busy: " + holder +
         " holds it. Close the program that uses the port" +
         (holder.rfind("lp", 0) == 0 ? " or unload the printer driver (sudo modprobe -r lp)" : "") +
         " and try again.";
}

std::string MissingNodeText(const fs::path& node) {
  return node.string() + " does not exist (driver ppdev not loaded)";
}

std::string NotPpdevTail(int number) {
  return "is not the ppdev device of " + PortName(number) + " (expected character device " +
         std::to_string(kPpdevMajor) + ":" + std::to_string(number) + ")";
}

std::string NotPpdevText(const fs::path& node, int number) {
  return node.string() + " " + NotPpdevTail(number);
}

std::string NoPermissionText(const fs::path& node, gid_t gid) {
  return "no permission to open " + node.string() + " (it belongs to group " + GroupName(gid) + ")";
}

std::string DirectErrorText(std::uint16_t address, int err) {
  if (err == kNoPortIo) {
    return "direct port I/O does not exist on this processor";
  }
  if (err == EPERM) {
    return "ioperm refused " + Hex(address) + " (needs CAP_SYS_RAWIO)";
  }
  if (err == ENOSYS) {
    return "this kernel has no ioperm (built without CONFIG_X86_IOPL_IOPERM)";
  }
  return "ioperm " + Hex(address) + " failed: " + ErrnoText(err);
}

bool ThreadHasRawIo() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  return (data[CAP_SYS_RAWIO / 32].effective & (1u << (CAP_SYS_RAWIO % 32))) != 0;
}

std::string FileText(const fs::path& dir, const char* name, const std::string& absent) {
  const auto line = ReadFirstLine(dir / name);
  return line ? Trim(*line) : absent;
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

std::vector<KnownPort> ListParports(const fs::path& parport_proc, std::error_code& error) {
  std::vector<KnownPort> ports;
  for (fs::directory_iterator it(parport_proc, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("parport", 0) != 0) {
      continue;
    }
    if (const auto n = ParseInt(std::string_view(name).substr(7)); n && *n >= 0) {
      ports.push_back({*n, std::nullopt});
    }
  }
  if (error) {
    return {};
  }
  std::sort(ports.begin(), ports.end(),
            [](const KnownPort& a, const KnownPort& b) { return a.number < b.number; });
  for (KnownPort& port : ports) {
    // "888\t1912" or "56320\t0": the base address, then the high base (0
    // where the card has none), in decimal. Only the first counts.
    const auto line = ReadFirstLine(parport_proc / PortName(port.number) / "base-addr");
    long value = -1;
    if (line && (std::istringstream(*line) >> value) && value >= 0) {
      port.base = value;
    }
  }
  return ports;
}

std::optional<int> FindParport(const fs::path& parport_proc, std::uint16_t base) {
  std::error_code error;
  for (const KnownPort& port : ListParports(parport_proc, error)) {
    if (port.base == base) {
      return port.number;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ActiveHolder(const fs::path& parport_proc, int number) {
  const auto line = ReadFirstLine(parport_proc / PortName(number) / "devices" / "active");
  if (!line) {
    return std::nullopt;
  }
  std::string holder = Trim(*line);
  if (holder.empty() || holder == "none") {
    return std::nullopt;
  }
  return holder;
}

fs::path PortAccess::Node(int number) const {
  return paths_.dev / PortName(number);
}

WriteError PortAccess::Write(std::uint16_t address, std::uint8_t data) {
  if (const auto it = claimed_.find(address); it != claimed_.end()) {
    if (ioctl(it->second.fd.get(), PPWDATA, &data) == 0) {
      return std::nullopt;
    }
    // The device went away under us (driver unloaded): start afresh.
    claimed_.erase(it);
  }
  if (DirectOnThisThread().contains(address)) {
    io_.out(address, data);
    return std::nullopt;
  }

  const PpdevLook look = LookAtPpdev(address);
  if (look.busy) {
    return look.problem;
  }
  const WriteError ppdev = look.problem ? look.problem : ClaimAndWrite(address, look, data);
  if (!ppdev) {
    return std::nullopt;
  }
  const WriteError direct = WriteDirect(address, data);
  if (!direct) {
    return std::nullopt;
  }
  return Failure(address, *ppdev, *direct);
}

std::string PortAccess::Failure(std::uint16_t address, const std::string& ppdev,
                                const std::string& direct) const {
  return "Cannot write to the parallel port at " + Hex(address) + ". Tried ppdev: " + ppdev +
         ". Tried direct I/O: " + direct +
         ". To get access, load the drivers (sudo modprobe parport_pc ppdev), join group lp "
         "(sudo usermod -aG lp $USER) and log in again." +
         LockdownNote();
}

PortAccess::PpdevLook PortAccess::LookAtPpdev(std::uint16_t address) const {
  PpdevLook look;
  std::error_code error;
  if (!fs::is_directory(paths_.parport_proc, error)) {
    look.problem = error && error != std::errc::no_such_file_or_directory
                       ? CannotReadText(paths_.parport_proc, error)
                       : NoDriverText(paths_.parport_proc);
    return look;
  }
  for (const KnownPort& port : ListParports(paths_.parport_proc, error)) {
    if (port.base == address) {
      look.number = port.number;
      break;
    }
  }
  if (error) {
    look.problem = CannotReadText(paths_.parport_proc, error);
    return look;
  }
  if (!look.number) {
    look.problem = NoPortText(address);
    return look;
  }
  const int number = *look.number;

  // A port the kernel knows and someone holds is busy, whichever way we would
  // reach it: PPCLAIM would wait behind the holder, and direct I/O would write
  // behind its back.
  if (const auto holder = ActiveHolder(paths_.parport_proc, number)) {
    look.problem = BusyText(address, number, *holder);
    look.busy = true;
    return look;
  }

  // Look before opening: opening some other kind of device can have effects.
  const fs::path node = Node(number);
  struct stat st {};
  if (::stat(node.c_str(), &st) != 0) {
    const int err = errno;
    look.problem = err == ENOENT ? PortName(number) + " is at " + Hex(address) + " but " +
                                       MissingNodeText(node)
                                 : "cannot look at " + node.string() + ": " + ErrnoText(err);
    return look;
  }
  if (!IsPpdevNode(st, number)) {
    look.problem = NotPpdevText(node, number);
    return look;
  }
  look.node_gid = st.st_gid;
  return look;
}

WriteError PortAccess::ClaimAndWrite(std::uint16_t address, const PpdevLook& look,
                                     std::uint8_t data) {
  const int number = *look.number;
  const std::string port = PortName(number);
  const fs::path node = Node(number);
  Fd fd(::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    const int err = errno;
    if (err == EACCES || err == EPERM) {
      return NoPermissionText(node, look.node_gid);
    }
    if (err == ENXIO || err == ENODEV) {
      return "cannot open " + node.string() + ": " + ErrnoText(err) + " (driver ppdev not loaded)";
    }
    return "cannot open " + node.string() + ": " + ErrnoText(err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !IsPpdevNode(st, number)) {
    return node.string() + " changed while it was opened";
  }

  if (ioctl(fd.get(), PPCLAIM) != 0) {
    return "claiming " + port + " failed: " + ErrnoText(errno);
  }
  if (ioctl(fd.get(), PPWDATA, &data) != 0) {
    return "writing the data register of " + port + " failed: " + ErrnoText(errno);
  }
  claimed_[address] = {std::move(fd), number};
  return std::nullopt;
}

WriteError PortAccess::WriteDirect(std::uint16_t address, std::uint8_t data) {
  if (const int err = io_.permit(address); err != 0) {
    return DirectErrorText(address, err);
  }
  DirectOnThisThread().insert(address);
  io_.out(address, data);
  return std::nullopt;
}

std::optional<std::string> PortAccess::LockdownMode() const {
  // "none [integrity] confidentiality": the bracketed word is the mode.
  const auto line = ReadFirstLine(paths_.lockdown);
  if (!line) {
    return std::nullopt;
  }
  const auto open = line->find('[');
  const auto close = line->find(']', open);
  if (open == std::string::npos || close == std::string::npos) {
    return std::nullopt;
  }
  std::string mode = line->substr(open + 1, close - open - 1);
  if (mode == "none") {
    return std::nullopt;
  }
  return mode;
}

std::string PortAccess::LockdownNote() const {
  const auto mode = LockdownMode();
  if (!mode) {
    return {};
  }
  return " This kernel is locked down (" + *mode +
         "), which forbids direct I/O even to root: use ppdev.";
}

std::string PortAccess::Report(std::span<const std::uint16_t> addresses) const {
  std::string text = ReportPorts();
  for (const std::uint16_t address : addresses) {
    text += ReportAddress(address);
  }
  return text;
}

std::string PortAccess::ReportPorts() const {
  std::error_code error;
  if (!fs::is_directory(paths_.parport_proc, error)) {
    if (error && error != std::errc::no_such_file_or_directory) {
      return "The kernel's parallel ports are unknown: " +
             CannotReadText(paths_.parport_proc, error) + ".\n";
    }
    return "No parallel-port driver is loaded (no " + paths_.parport_proc.string() +
           "). Load it with: sudo modprobe parport_pc ppdev\n";
  }
  const std::vector<KnownPort> ports = ListParports(paths_.parport_proc, error);
  if (error) {
    return "The kernel's parallel ports are unknown: " +
           CannotReadText(paths_.parport_proc, error) + ".\n";
  }
  if (ports.empty()) {
    return "The kernel knows no parallel port (its driver is loaded but found none).\n";
  }
  std::string text = "The kernel knows " + std::to_string(ports.size()) + " parallel port" +
                     (ports.size() == 1 ? "" : "s") + ":\n";
  for (const KnownPort& port : ports) {
    const fs::path dir = paths_.parport_proc / PortName(port.number);
    text += "  " + PortName(port.number) + " at " +
            (port.base && *port.base <= 0xFFFF ? Hex(static_cast<std::uint16_t>(*port.base))
                                               : std::string("an unknown address"));
    const std::string irq = FileText(dir, "irq", "unknown");
    text += ": IRQ " + (irq == "-1" ? std::string("none") : irq);
    text += ", modes " + FileText(dir, "modes", "unknown");

    const auto active = ReadFirstLine(dir / "devices" / "active");
    const std::string holder = active ? Trim(*active) : std::string();
    if (!active) {
      text += "; holder unknown";
    } else if (holder.empty() || holder == "none") {
      text += "; free";
    } else {
      text += "; held by " + holder;
      const bool ours = std::any_of(claimed_.begin(), claimed_.end(), [&](const auto& claim) {
        return claim.second.number == port.number;
      });
      if (ours) {
        text += " (this program)";
      }
    }

    const fs::path node = Node(port.number);
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) {
      const int err = errno;
      text += "; " + (err == ENOENT ? MissingNodeText(node)
                                    : "cannot look at " + node.string() + ": " + ErrnoText(err));
    } else {
      text += "; " + node.string() + " " + UserName(st.st_uid) + ":" + GroupName(st.st_gid) + " " +
              ModeText(st.st_mode);
      if (!IsPpdevNode(st, port.number)) {
        text += ", which " + NotPpdevTail(port.number);
      } else if (faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
        text += ", this user may open it";
      } else {
        text += ", this user may not open it";
      }
    }
    text += "\n";
  }
  return text;
}

std::string PortAccess::ReportAddress(std::uint16_t address) const {
  const std::string head = Hex(address) + ": ";
  if (const auto it = claimed_.find(address); it != claimed_.end()) {
    return head + "a write goes through ppdev (" + PortName(it->second.number) +
           "), which this program holds.\n";
  }
  if (DirectOnThisThread().contains(address)) {
    return head + "a write goes by direct I/O, which this thread has been granted.\n";
  }

  const PpdevLook look = LookAtPpdev(address);
  std::string text;
  WriteError ppdev = look.problem;
  if (look.busy) {
    text = head + "a write would fail now. " + *look.problem + "\n";
  } else if (!ppdev &&
             faccessat(AT_FDCWD, Node(*look.number).c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
    return head + "a write would go through ppdev (" + PortName(*look.number) + ", " +
           Node(*look.number).string() + ").\n";
  } else {
    if (!ppdev) {
      ppdev = NoPermissionText(Node(*look.number), look.node_gid);
    }
    // What ioperm would answer, without asking it: asking would grant.
    int direct = io_.predict(address);
    if (direct == 0 && LockdownMode()) {
      direct = EPERM;
    }
    if (direct == 0) {
      text = head +
             "a write would go by direct I/O (ioperm), since ppdev cannot be used: " + *ppdev +
             ".\n";
    } else {
      text = head + "a write would fail now. " +
             Failure(address, *ppdev, DirectErrorText(address, direct)) + "\n";
    }
  }
  if (!look.number) {
    std::error_code error;
    const std::vector<KnownPort> ports = ListParports(paths_.parport_proc, error);
    std::string known;
    for (const KnownPort& port : ports) {
      if (port.base && *port.base <= 0xFFFF) {
        known += (known.empty() ? "" : ", ") + Hex(static_cast<std::uint16_t>(*port.base)) + " (" +
                 PortName(port.number) + ")";
      }
    }
    if (!known.empty()) {
      text += "  The kernel has parallel ports at " + known + ".\n";
    }
  }
  return text;
}

}  // namespace portio
