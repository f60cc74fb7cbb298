// The port at 0xDC00, where a PCI card's port would be. PortReport, as the
// user and as root, names it with its parportN and says a write would go
// through ppdev; making the report holds, claims and writes nothing. Then the
// user writes there through the channel layer configured with that address.
#include <array>
#include <sstream>
#include <utility>
#include <vector>

#include "checks.h"
#include "guest_ports.h"
#include "guest_state.h"
#include "machine.h"
#include "port_library.h"

namespace emulated_pc {
namespace {

using channel::BaseAddressButton;

// The addresses the radios stand for here, LPT1 first.
constexpr velmora::BaseAddresses kCardAddresses = {kCard, kLpt2, kLpt3};

// Lamps: Kanal1 (left) is bit 2, Kanal2 bit 1, Kanal3 (right) bit 0. Each
// port's last byte differs from the one the session before left there.
// clang-format off
// what, action, x, y, option, selected_base after, byte written (-1: none)
constexpr std::array<Step, 7> kCardSession = {{
    {"start-up at 0xDC00", Action::StartUp, 0, 0, {}, 56320, 0},
    {"Kanal1 on", Action::MouseDown, 600, 1400, {}, 56320, 4},
    {"Kanal3 on", Action::MouseDown, 4000, 1000, {}, 56320, 5},
    {"LPT2", Action::Select, 0, 0, BaseAddressButton::Lpt2, 632, -1},
    {"Kanal1 off", Action::MouseDown, 600, 1400, {}, 632, 1},
    {"LPT1 again", Action::Select, 0, 0, BaseAddressButton::Lpt1, 56320, -1},
    {"Kanal2 on", Action::MouseDown, 2500, 1000, {}, 56320, 3},
}};
// clang-format on

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

bool Mentions(const std::string& line, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (line.find(word) == std::string::npos) {
      return false;
    }
  }
  return true;
}

// Who holds each kernel port now, "parport0 none, parport1 none, ...", and
// whether every one of them is free.
std::pair<std::string, bool> Holders() {
  std::string holders;
  bool all_free = true;
  for (const std::uint16_t base : kReadable) {
    const auto number = ParportAt(base);
    const std::string active = number ? ActiveOn(*number) : std::string("(no parport)");
    AppendListed(holders, number ? "parport" + std::to_string(*number) : Hex(base), ", ");
    holders += ' ';
    holders += active;
    all_free = all_free && active == "none";
  }
  return {holders, all_free};
}

void CheckReport(Report& report, const std::string& scenario, const Registers& before) {
  const auto number = ParportAt(kCard);
  const std::string parport = number ? "parport" + std::to_string(*number) : "parport?";
  const PortLibrary library;
  if (library.report == nullptr) {
    for (const char* name :
         {"report-names-the-port", "report-says-ppdev", "report-changes-nothing"}) {
      report.Check(name, false, "cannot call PortReport: " + library.Error());
    }
    return;
  }
  const std::array<unsigned short, 3> addresses = {kCardAddresses[0], kCardAddresses[1],
                                                   kCardAddresses[2]};
  const char* text = library.report(addresses.data(), addresses.size());
  const std::vector<std::string> lines = Lines(text != nullptr ? text : "");
  for (const std::string& line : lines) {
    std::printf("REPORT %s: %s\n", scenario.c_str(), line.c_str());
  }
  std::fflush(stdout);

  // Among the kernel's ports, one line names parportN at 0xDC00, free. The
  // address's own line, which starts with it, says how a write would go.
  bool listed = false;
  std::string way = "no line for 0xDC00 itself";
  for (const std::string& line : lines) {
    listed = listed || Mentions(line, {parport.c_str(), "0xDC00", "free"});
    if (line.rfind("0xDC00", 0) == 0) {
      way = line;
    }
  }
  const bool ppdev = Mentions(way, {"ppdev", parport.c_str()}) &&
                     way.find("direct I/O") == std::string::npos &&
                     way.find("fail") == std::string::npos;
  std::string listing = "a line names " + parport;
  listing += " at 0xDC00, free, among ";
  listing += std::to_string(lines.size());
  report.Check("report-names-the-port", number && listed, listing);
  report.Check("report-says-ppdev", number && ppdev, way);

  const auto after = Peek();
  const auto [holders, all_free] = Holders();
  std::string detail = "after the report: ";
  detail += after ? Show(*after) : std::string("registers unreadable");
  detail += ", before: " + Show(before);
  detail += "; devices/active: " + holders;
  // Asking ioperm would grant the rights it is asked about.
  const bool no_rights = !ChildMayRead(kLpt3) && !ChildMayRead(kCard);
  detail += no_rights ? "; no direct I/O rights" : "; the process has direct I/O rights";
  report.Check("report-changes-nothing", after && *after == before && all_free && no_rights,
               detail);
}

}  // namespace

int RunCard(bool as_user, const std::filesystem::path& kept_file) {
  const Scenario scenario{as_user ? "card-lp-user" : "card-root", !as_user, true};
  Report report(scenario.name);
  if (as_user) {
    CheckOrdinaryUser(report);
  }
  Session session(report, scenario);
  if (!session.Start()) {
    return report.ExitCode();
  }
  CheckReport(report, scenario.name, session.Before());
  if (!as_user) {
    return report.ExitCode();
  }

  channel::PortOutput port("libportio.so", kCardAddresses);
  channel::LampPanel panel;
  session.Run(kCardSession, port, panel);
  constexpr std::array<std::uint16_t, 2> kWritten = {kCard, kLpt2};
  CheckOpenButReleased(report, kWritten);
  constexpr std::array<Right, 3> kRights = {{{kCard, false}, {kCard + 1, false}, {kLpt2, false}}};
  CheckDirectRights(report, "direct-io-only-where-no-ppdev", kRights);
  session.Finish(kept_file);
  return report.ExitCode();
}

}  // namespace emulated_pc
