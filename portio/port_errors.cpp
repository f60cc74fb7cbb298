#include "port_errors.h"

#include <grp.h>

#include <cstring>
#include <vector>

#include "advice.h"
#include "hex.h"

namespace portio {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int err) {
  return std::strerror(err);
}

std::string LockdownNote(const std::optional<std::string>& mode) {
  if (!mode) {
    return {};
  }
  return " This kernel is locked down (" + *mode +
         "), which forbids direct I/O even to root: use ppdev.";
}

}  // namespace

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

std::string RemedyText(const std::optional<std::string>& lockdown) {
  return std::string("To get access, load the drivers as root (") + velmora::kLoadDrivers +
         "), add your user to group lp as root (" + velmora::kJoinGroupLp + ") and log in again." +
         LockdownNote(lockdown);
}

std::string NoDriverText(const fs::path& parport_proc) {
  return "the kernel's parallel-port driver is not loaded (no " + parport_proc.string() + ")";
}

std::string NoPortText(std::uint16_t address) {
  return "the kernel has no parallel port at " + velmora::Hex(address);
}

std::string BusyText(std::uint16_t address, int number, const std::string& holder) {
  return "Parallel port " + velmora::Hex(address) + " (" + PortName(number) +
         ") is busy: " + holder + " holds it. Close the program that uses the port" +
         (holder.rfind("lp", 0) == 0 ? " or unload the printer driver as root (sudo modprobe -r lp)"
                                     : "") +
         " and try again.";
}

std::string NodeProblemText(const Node& node, int number, std::uint16_t address) {
  switch (node.state) {
    case Node::State::Missing:
      return PortName(number) + " is at " + velmora::Hex(address) + " but " +
             MissingNodeText(node.path);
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
    return "ioperm refused " + velmora::Hex(address) + " (needs CAP_SYS_RAWIO)";
  }
  if (err == ENOSYS) {
    return "this kernel has no ioperm (built without CONFIG_X86_IOPL_IOPERM)";
  }
  return "ioperm " + velmora::Hex(address) + " failed: " + ErrnoText(err);
}

std::string LockHolderText(int number) {
  return "another program (it keeps /dev/" + PortName(number) + " locked)";
}

std::string OtherRegisterText(AccessKind kind, std::uint16_t address, int number,
                              std::uint16_t base) {
  const std::string port = PortName(number) + " (at " + velmora::Hex(base) + ")";
  if (kind == AccessKind::Change) {
    return "Cannot change " + velmora::Hex(address) +
           ": only a data register can be changed, and " + velmora::Hex(address) + " is the " +
           (address == base + 1 ? "status" : "control") + " register of " + port +
           "; its data register is " + velmora::Hex(base) + ".";
  }
  return "Cannot read " + velmora::Hex(address) + ": it is the control register of " + port +
         ", of which ppdev keeps a copy for each program, not the port's own value; only the "
         "data register (" +
         velmora::Hex(base) + ") and the status register (" +
         velmora::Hex(static_cast<std::uint16_t>(base + 1)) + ") can be read there.";
}

std::string FailureText(AccessKind kind, std::uint16_t address, const std::string& ppdev,
                        const std::string& direct, const std::optional<std::string>& lockdown) {
  const char* what = kind == AccessKind::Write  ? "Cannot write to the parallel port at "
                     : kind == AccessKind::Read ? "Cannot read from the parallel port at "
                                                : "Cannot change the data lines of the parallel "
                                                  "port at ";
  return what + velmora::Hex(address) + ". Tried ppdev: " + ppdev +
         ". Tried direct I/O: " + direct + ". " + RemedyText(lockdown);
}

}  // namespace portio
