// The checks that run inside the emulated PC. They drive the channel layer,
// PortOutput and LampPanel, which load the real libportio.so by its file
// name, or call the library's routines themselves, and compare what the data
// registers hold, read back by the root helper emulated_pc_peek, with what
// each step must have written. Every outcome is one line on standard output:
//
//   CHECK PASS lp-user/session-bytes: ...
//   STANDIN 02          a byte that must reach the 0x3BC stand-in, in order
//   REPORT ...          a line of PortReport's text, to show
//   MEASURE ppdev ...   figures for the host to turn into ratios
//
// Usage (the guest's /init runs each in turn):
//   emulated_pc_check session lp-user|root-ppdev|root-direct KEPT-FILE
//   emulated_pc_check kept SCENARIO KEPT-FILE
//   emulated_pc_check card lp-user KEPT-FILE
//   emulated_pc_check card root
//   emulated_pc_check busy
//   emulated_pc_check lines
//   emulated_pc_check flip BIT        (started by lines)
//   emulated_pc_check ctl lp-user|root-direct
//   emulated_pc_check threads
//   emulated_pc_check measure ppdev|direct ROUNDS
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"

namespace {

using emulated_pc::Scenario;

std::optional<Scenario> ScenarioNamed(std::string_view name) {
  if (name == "lp-user") {
    return Scenario{"lp-user", false, true};
  }
  if (name == "root-ppdev") {
    return Scenario{"root-ppdev", true, true};
  }
  if (name == "root-direct") {
    return Scenario{"root-direct", true, false};
  }
  return std::nullopt;
}

int Usage() {
  std::fprintf(stderr,
               "usage: emulated_pc_check session lp-user|root-ppdev|root-direct KEPT-FILE\n"
               "       emulated_pc_check kept SCENARIO KEPT-FILE\n"
               "       emulated_pc_check card lp-user KEPT-FILE\n"
               "       emulated_pc_check card root\n"
               "       emulated_pc_check busy\n"
               "       emulated_pc_check lines\n"
               "       emulated_pc_check flip BIT\n"
               "       emulated_pc_check ctl lp-user|root-direct\n"
               "       emulated_pc_check threads\n"
               "       emulated_pc_check measure ppdev|direct ROUNDS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "session") {
    if (const auto scenario = ScenarioNamed(args[1])) {
      return emulated_pc::RunSession(*scenario, args[2]);
    }
  }
  if (args.size() == 3 && args[0] == "kept") {
    return emulated_pc::RunKept(std::string(args[1]), args[2]);
  }
  if (args.size() == 3 && args[0] == "card" && args[1] == "lp-user") {
    return emulated_pc::RunCard(true, args[2]);
  }
  if (args.size() == 2 && args[0] == "card" && args[1] == "root") {
    return emulated_pc::RunCard(false, {});
  }
  if (args.size() == 1 && args[0] == "busy") {
    return emulated_pc::RunBusy();
  }
  if (args.size() == 1 && args[0] == "lines") {
    return emulated_pc::RunLines();
  }
  if (args.size() == 2 && args[0] == "flip" && (args[1] == "0" || args[1] == "1")) {
    return emulated_pc::RunFlip(args[1] == "0" ? 0 : 1);
  }
  if (args.size() == 2 && args[0] == "ctl" && (args[1] == "lp-user" || args[1] == "root-direct")) {
    return emulated_pc::RunCtl(args[1] == "lp-user");
  }
  if (args.size() == 1 && args[0] == "threads") {
    return emulated_pc::RunThreads();
  }
  if (args.size() == 3 && args[0] == "measure" && (args[1] == "ppdev" || args[1] == "direct")) {
    return emulated_pc::RunMeasure(args[1], std::max(1, std::atoi(std::string(args[2]).c_str())));
  }
  return Usage();
}
