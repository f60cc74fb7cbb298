// The lamp session on the default addresses, as an ordinary user in group
// lp, as root with ppdev and as root without the drivers.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "checks.h"
#include "guest_ports.h"
#include "guest_state.h"
#include "machine.h"

namespace emulated_pc {
namespace {

using channel::BaseAddressButton;

void CheckNodes(Report& report) {
  Faults nodes;
  for (const std::uint16_t base : kReadable) {
    const auto number = ParportAt(base);
    if (!number) {
      nodes.Add("no parport at " + Hex(base));
      continue;
    }
    const auto node = "/dev/parport" + std::to_string(*number);
    struct stat st {};
    if (stat(node.c_str(), &st) != 0 || st.st_uid != 0 || st.st_gid != kLpGroup ||
        (st.st_mode & 07777) != 0660) {
      nodes.Add(node + " is not root:lp 0660");
    }
  }
  report.Check("nodes-root-lp-0660", nodes.None(), nodes.Text("/dev/parport* are root:lp 0660"));
}

// parport_pc numbers the ports in probe order: the mapping must not care.
// Here the numbers follow neither the addresses nor the command line.
void CheckNumbering(Report& report) {
  const auto ascending = [](std::span<const std::uint16_t> order) {
    int last = -1;
    for (const std::uint16_t base : order) {
      const int number = ParportAt(base).value_or(-1);
      if (number < last) {
        return false;
      }
      last = number;
    }
    return true;
  };
  std::array<std::uint16_t, kReadable.size()> by_address = kReadable;
  std::sort(by_address.begin(), by_address.end());
  std::string numbering;
  for (const std::uint16_t base : by_address) {
    const auto number = ParportAt(base);
    AppendListed(numbering, Hex(base), ", ");
    numbering += " is parport";
    numbering += number ? std::to_string(*number) : std::string("?");
  }
  report.Check("numbering-in-neither-order",
               !ascending(by_address) && !ascending(kCommandLineOrder), numbering);
}

// After the first write a write must cost one ioctl or one outb. With the
// parport tree and /dev hidden, a library that looked anything up again
// would fail or fall back to direct I/O; so the writes must still land and
// the process must still have no direct I/O rights at 0x378 and 0x278.
void CheckNoLookupAfterFirstWrite(Report& report, Session& session, channel::PortOutput& port) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("none", "/dev", "tmpfs", 0, nullptr) != 0 ||
      mount("none", "/proc/sys", "tmpfs", 0, nullptr) != 0) {
    report.Check("no-lookup-after-first-write", false,
                 std::string("cannot hide /dev and /proc/sys: ") + std::strerror(errno));
    return;
  }
  struct Write {
    BaseAddressButton option;
    std::uint16_t address;
    int byte;
  };
  bool ok = true;
  for (const Write& w :
       {Write{BaseAddressButton::Lpt1, kLpt1, 1}, Write{BaseAddressButton::Lpt2, kLpt2, 2},
        Write{BaseAddressButton::Lpt3, kLpt3, 5}}) {
    port.SelectBaseAddress(w.option);
    const auto outcome = port.WriteOutput(w.byte);
    ok = ok && outcome.ok();
    session.After("with /dev and /proc/sys hidden, " + Byte(w.byte) + " to " + Hex(w.address),
                  w.address, w.byte, outcome);
  }
  report.Check("no-lookup-after-first-write", ok,
               ok ? "writes to all three addresses land with /dev and /proc/sys hidden"
                  : "a write failed with /dev and /proc/sys hidden");
}

}  // namespace

int RunSession(const Scenario& scenario, const std::filesystem::path& kept_file) {
  Report report(scenario.name);
  if (!scenario.root) {
    CheckOrdinaryUser(report);
    CheckNodes(report);
    CheckNumbering(report);
  }
  if (scenario.ppdev != std::filesystem::exists(kParportProc)) {
    report.Check("drivers", false, scenario.ppdev ? "parport is not loaded" : "parport is loaded");
    return report.ExitCode();
  }
  channel::PortOutput port;
  channel::LampPanel panel;
  Session session(report, scenario);
  if (!session.Start()) {
    return report.ExitCode();
  }
  session.Run(DefaultSession(), port, panel);

  if (scenario.root && scenario.ppdev) {
    constexpr std::array<std::uint16_t, 2> kWritten = {kLpt1, kLpt2};
    CheckOpenButReleased(report, kWritten);
    CheckNoLookupAfterFirstWrite(report, session, port);
  }
  const std::vector<Right> rights =
      !scenario.root ? std::vector<Right>{{kLpt1, false}, {kLpt2, false}, {kLpt3, false}}
      : scenario.ppdev
          ? std::vector<Right>{{kLpt1, false}, {kLpt2, false}, {kLpt3, true}, {kLpt3 + 1, false}}
          : std::vector<Right>{{kLpt1, true},      {kLpt2, true},      {kLpt3, true},
                               {kLpt1 + 1, false}, {kLpt2 + 2, false}, {kLpt3 + 1, false}};
  CheckDirectRights(
      report, scenario.ppdev ? "direct-io-only-where-no-ppdev" : "direct-io-on-each-address-only",
      rights);
  session.Finish(kept_file);
  return report.ExitCode();
}

}  // namespace emulated_pc
