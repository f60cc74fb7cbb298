#include "port_report.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "port_engine.h"

namespace portio {
namespace {

namespace fs = std::filesystem;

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

std::string MissingNodeText(const fs::path& node) {
  return node.string() + " does not exist (driver ppdev not loaded)";
}

std::string CannotLookText(const Node& node) {
  return "cannot look at " + node.path.string() + ": " + ErrnoText(node.error);
}

std::string NotPpdevTail(int number) {
  return "is not the ppdev device of " + PortName(number) + " (expected character device " +
         std::to_string(kPpdevMajor) + ":" + std::to_string(number) + ")";
}

std::string LockdownNote(const std::optional<std::string>& mode) {
  if (!mode) {
    return {};
  }
  return " This kernel is locked down (" + *mode +
         "), which forbids direct I/O even to root: use ppdev.";
}

// How to get access, said once: after a write's failure, or at the end of
// the report.
std::string RemedyText(const std::optional<std::string>& lockdown) {
  return "To get access, load the drivers as root (sudo modprobe parport_pc ppdev), add your "
         "user to group lp as root (sudo usermod -aG lp $USER) and log in again." +
         LockdownNote(lockdown);
}

// A USB printer adapter shows as /dev/usb/lpN: it prints, but has no data
// lines of its own to set.
std::string UsbPrintersText(const SystemPaths& paths) {
  std::string text;
  for (const fs::path& printer : UsbPrinterPorts(paths)) {
    text += printer.string() +
            " is a USB printer port, which prints but cannot switch lines: this program "
            "cannot use it.\n";
  }
  return text;
}

std::string PortsText(const velmora::Result<KernelPorts>& look, const PortEngine& engine) {
  const fs::path& proc = engine.Paths().parport_proc;
  if (!look) {
    return "The kernel's parallel ports are unknown: " + look.error() + ".\n";
  }
  if (!look->driver) {
    return "No parallel-port driver is loaded (no " + proc.string() +
           "). Load it as root (sudo modprobe parport_pc ppdev).\n";
  }
  const std::vector<KernelPort>& ports = look->ports;
  if (ports.empty()) {
    return "The kernel knows no parallel port (its driver is loaded but found none).\n";
  }
  std::string text = "The kernel knows " + std::to_string(ports.size()) + " parallel port" +
                     (ports.size() == 1 ? "" : "s") + ":\n";
  for (const KernelPort& port : ports) {
    text += "  " + PortName(port.number) +
            (port.base != 0 ? " at " + Hex(port.base)
                            : std::string(" at no I/O address that this program can reach (as a "
                                          "USB adapter's own port)"));
    text += ": IRQ " + (!port.irq         ? std::string("unknown")
                        : *port.irq == -1 ? std::string("none")
                                          : std::to_string(*port.irq));
    text += ", modes " + port.modes.value_or("unknown");

    switch (port.holder.state) {
      case Holder::State::Unknown:
        text += "; holder unknown";
        break;
      case Holder::State::Free:
        text += "; free";
        break;
      case Holder::State::Held:
        text += "; held by " + port.holder.name;
        break;
    }

    const Node& node = port.node;
    switch (node.state) {
      case Node::State::Missing:
        text += "; " + MissingNodeText(node.path);
        break;
      case Node::State::Unreadable:
        text += "; " + CannotLookText(node);
        break;
      case Node::State::NotPpdev:
      case Node::State::Ppdev:
        text += "; " + node.path.string() + " " + UserName(node.owner) + ":" +
                GroupName(node.group) + " " + ModeText(node.mode);
        if (node.state == Node::State::NotPpdev) {
          text += ", which " + NotPpdevTail(port.number);
        } else if (node.may_open) {
          text += ", this user may open it";
        } else {
          text += ", this user may not open it";
        }
        break;
    }
    text += "\n";
  }
  return text;
}

// The line, or lines, for one address, and whether they leave the remedy
// to the end of the report.
struct AddressLines {
  std::string text;
  bool remedy_at_end = false;
  bool no_kernel_port = false;  // the kernel has no port at this address
};

// The kernel's ports that have an address, for a user whose radio points
// elsewhere; said once, after the addresses.
std::string KnownPortsText(const velmora::Result<KernelPorts>& look) {
  std::string known;
  if (look) {
    for (const KernelPort& other : look->ports) {
      if (other.base != 0) {
        known +=
            (known.empty() ? "" : ", ") + Hex(other.base) + " (" + PortName(other.number) + ")";
      }
    }
  }
  return known.empty() ? known : "The kernel has parallel ports at " + known + ".\n";
}

AddressLines AddressText(const velmora::Result<KernelPorts>& look, const PortEngine& engine,
                         std::uint16_t address) {
  const std::string head = Hex(address) + ": ";
  if (const auto number = engine.DeviceFor(address)) {
    return {head + "a write goes through ppdev (" + PortName(*number) +
            "), which this program keeps open.\n"};
  }
  if (engine.DirectGranted(address)) {
    return {head + "a write goes by direct I/O, which this thread has been granted.\n"};
  }

  const KernelPort* port = look ? look->WithBase(address) : nullptr;
  std::string text;
  bool remedy_at_end = false;
  if (port != nullptr && port->holder.state == Holder::State::Held) {
    text = head + "a write would fail now. " + BusyText(address, port->number, port->holder.name) +
           "\n";
  } else {
    const auto way = PortEngine::PpdevPort(look, engine.Paths(), address);
    if (way && (*way)->node.may_open) {
      return {head + "a write would go through ppdev (" + PortName((*way)->number) + ", " +
              (*way)->node.path.string() + ").\n"};
    }
    const std::string ppdev =
        way ? NoPermissionText((*way)->node.path, (*way)->node.group) : way.error();
    const int direct = engine.PredictDirect(address);
    if (direct == 0) {
      text = head +
             "a write would go by direct I/O (ioperm), since ppdev cannot be used: " + ppdev +
             ".\n";
    } else {
      text = head + "a write would fail now: ppdev: " + ppdev +
             "; direct I/O: " + DirectErrorText(address, direct) + ".\n";
      remedy_at_end = true;
    }
  }
  return {text, remedy_at_end, port == nullptr};
}

}  // namespace

std::string NoDriverText(const fs::path& parport_proc) {
  return "the kernel's parallel-port driver is not loaded (no " + parport_proc.string() + ")";
}

std::string NoPortText(std::uint16_t address) {
  return "the kernel has no parallel port at " + Hex(address);
}

std::string BusyText(std::uint16_t address, int number, const std::string& holder) {
  return "Parallel port " + Hex(address) + " (" + PortName(number) + ") is busy: " + holder +
         " holds it. Close the program that uses the port" +
         (holder.rfind("lp", 0) == 0 ? " or unload the printer driver as root (sudo modprobe -r lp)"
                                     : "") +
         " and try again.";
}

std::string NodeProblemText(const Node& node, int number, std::uint16_t address) {
  switch (node.state) {
    case Node::State::Missing:
      return PortName(number) + " is at " + Hex(address) + " but " + MissingNodeText(node.path);
    case Node::State::Unreadable:
      return CannotLookText(node);
    case Node::State::NotPpdev:
    case Node::State::Ppdev:
      break;
  }
  return node.path.string() + " " + NotPpdevTail(number);
}

std::string NoPermissionText(const fs::path& node, gid_t group) {
  return "no permission to open " + node.string() + " (it belongs to group " + GroupName(group) +
         ")";
}

std::string OpenErrorText(const fs::path& node, int err) {
  std::string text = "cannot open " + node.string() + ": " + ErrnoText(err);
  if (err == ENXIO || err == ENODEV) {
    text += " (driver ppdev not loaded)";
  }
  return text;
}

std::string ChangedText(const fs::path& node) {
  return node.string() + " changed while it was opened";
}

std::string ClaimErrorText(int number, int err) {
  return "claiming " + PortName(number) + " failed: " + ErrnoText(err);
}

std::string RegisterErrorText(int number, AccessKind kind, int err) {
  const char* what = kind == AccessKind::Write  ? "writing the data register of "
                     : kind == AccessKind::Read ? "reading a register of "
                                                : "changing the data register of ";
  return what + PortName(number) + " failed: " + ErrnoText(err);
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

std::string LockHolderText(int number) {
  return "another program (it keeps /dev/" + PortName(number) + " locked)";
}

std::string OtherRegisterText(AccessKind kind, std::uint16_t address, int number,
                              std::uint16_t base) {
  const std::string port = PortName(number) + " (at " + Hex(base) + ")";
  if (kind == AccessKind::Change) {
    return "Cannot change " + Hex(address) + ": only a data register can be changed, and " +
           Hex(address) + " is the " + (address == base + 1 ? "status" : "control") +
           " register of " + port + "; its data register is " + Hex(base) + ".";
  }
  return "Cannot read " + Hex(address) + ": it is the control register of " + port +
         ", of which ppdev keeps a copy for each program, not the port's own value; only the "
         "data register (" +
         Hex(base) + ") and the status register (" + Hex(static_cast<std::uint16_t>(base + 1)) +
         ") can be read there.";
}

std::string FailureText(AccessKind kind, std::uint16_t address, const std::string& ppdev,
                        const std::string& direct, const std::optional<std::string>& lockdown) {
  const char* what = kind == AccessKind::Write  ? "Cannot write to the parallel port at "
                     : kind == AccessKind::Read ? "Cannot read from the parallel port at "
                                                : "Cannot change the data lines of the parallel "
                                                  "port at ";
  return what + Hex(address) + ". Tried ppdev: " + ppdev + ". Tried direct I/O: " + direct + ". " +
         RemedyText(lockdown);
}

std::string Report(const PortEngine& engine, std::span<const std::uint16_t> addresses) {
  const velmora::Result<KernelPorts> look = LookAtKernelPorts(engine.Paths());
  std::string text = PortsText(look, engine) + UsbPrintersText(engine.Paths());
  bool remedy = false;
  bool elsewhere = false;
  for (const std::uint16_t address : addresses) {
    AddressLines lines = AddressText(look, engine, address);
    text += lines.text;
    remedy = remedy || lines.remedy_at_end;
    elsewhere = elsewhere || lines.no_kernel_port;
  }
  if (elsewhere) {
    text += KnownPortsText(look);
  }
  if (remedy) {
    text += RemedyText(LockdownMode(engine.Paths())) + "\n";
  }
  return text;
}

}  // namespace portio
