#include "guest_state.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "guest_ports.h"
#include "machine.h"
#include "registers.h"

namespace emulated_pc {

void CheckOrdinaryUser(Report& report) {
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  bool in_lp = getgid() == kLpGroup;
  for (int i = 0; i < count; ++i) {
    in_lp = in_lp || groups[static_cast<std::size_t>(i)] == kLpGroup;
  }
  std::string detail = "uid " + std::to_string(getuid());
  detail += in_lp ? ", group lp among its groups" : ", group lp not among its groups";
  report.Check("ordinary-user-in-lp", getuid() != 0 && geteuid() != 0 && in_lp, detail);
}

void CheckOpenButReleased(Report& report, std::span<const std::uint16_t> bases) {
  Faults faults;
  std::string seen;
  for (const std::uint16_t base : bases) {
    const auto number = ParportAt(base);
    const std::string node = number ? "/dev/parport" + std::to_string(*number) : "(no parport)";
    const std::string active = number ? ActiveOn(*number) : "(no parport)";
    bool open = false;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
      open = open || std::filesystem::read_symlink(fd.path(), ec) == node;
    }
    AppendListed(seen, Hex(base), ", ");
    seen += ": " + node + (open ? " open" : " not open") + ", devices/active " + active;
    if (!open) {
      faults.Add(Hex(base) + ": " + node + " is not open");
    }
    if (active != "none") {
      faults.Add(Hex(base) + " is held by " + active + " between writes");
    }
  }
  report.Check("open-but-released", faults.None(), faults.Text(seen));
}

void CheckDirectRights(Report& report, std::string_view name, std::span<const Right> rights) {
  Faults direct;
  std::string granted;
  for (const Right& right : rights) {
    const bool may = ChildMayRead(right.port);
    if (may) {
      AppendListed(granted, Hex(right.port), " ");
    }
    if (may != right.expected) {
      direct.Add(Hex(right.port) + (may ? " is open to direct I/O" : " is not open to direct I/O"));
    }
  }
  std::string detail = "direct I/O rights on: ";
  detail += granted.empty() ? "none" : granted;
  report.Check(name, direct.None(), direct.Text(detail));
}

}  // namespace emulated_pc
