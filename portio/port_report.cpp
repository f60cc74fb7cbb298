#include "port_report.h"

#include <pwd.h>
#include <sys/stat.h>

#include <vector>

#include "advice.h"
#include "hex.h"
#include "port_engine.h"

namespace portio {
namespace {

namespace fs = std::filesystem;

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
    return "No parallel-port driver is loaded (no " + proc.string() + "). Load it as root (" +
           velmora::kLoadDrivers + ").\n";
  }
  const std::vector<KernelPort>& ports = look->ports;
  if (ports.empty()) {
    return "The kernel knows no parallel port (its driver is loaded but found none).\n";
  }
  std::string text = "The kernel knows " + std::to_string(ports.size()) + " parallel port" +
                     (ports.size() == 1 ? "" : "s") + ":\n";
  for (const KernelPort& port : ports) {
    text += "  " + PortName(port.number) +
            (port.base != 0 ? " at " + velmora::Hex(port.base)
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
        known += (known.empty() ? "" : ", ") + velmora::Hex(other.base) + " (" +
                 PortName(other.number) + ")";
      }
    }
  }
  return known.empty() ? known : "The kernel has parallel ports at " + known + ".\n";
}

AddressLines AddressText(const velmora::Result<KernelPorts>& look, const PortEngine& engine,
                         std::uint16_t address) {
  const std::string head = velmora::Hex(address) + ": ";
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
