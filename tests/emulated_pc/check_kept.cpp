// After a program has ended, the registers still hold its last bytes. Each
// of them differs from what the register held before the session, so that a
// program which put the old bytes back at its end would be seen.
#include <fstream>

#include "checks.h"

namespace emulated_pc {

int RunKept(const std::string& scenario, const std::filesystem::path& kept_file) {
  Report report(scenario);
  Registers expected;
  Registers before;
  std::ifstream in(kept_file);
  int address = 0;
  int value = 0;
  int old = 0;
  bool telling = true;
  while (in >> address >> value >> old) {
    expected[static_cast<std::uint16_t>(address)] = value;
    before[static_cast<std::uint16_t>(address)] = old;
    telling = telling && value != old;
  }
  const auto now = Peek();
  Registers kept;
  bool same = now.has_value() && !expected.empty();
  for (const auto& [port, last] : expected) {
    if (now) {
      kept[port] = now->at(port);
      same = same && now->at(port) == last;
    }
  }
  std::string detail = "after the program ended: ";
  detail += now ? Show(kept) : std::string("unreadable");
  detail += ", last written: " + Show(expected);
  detail += ", before the session: " + Show(before);
  if (!telling) {
    detail += " (the same: this check cannot tell)";
  }
  report.Check("kept-after-exit", same && telling, detail);
  return report.ExitCode();
}

}  // namespace emulated_pc
