// Measures the program against the floor program under an Xvfb of its own
// and prints one table (Markdown): start-up, peak memory, idle cost, press to
// port and write cost. Figures only: targets are printed as met or missed,
// and the exit status says only whether the measuring itself worked.
#include <cstdio>
#include <string>

#include "measures.h"
#include "options.h"
#include "programs.h"
#include "stage.h"
#include "table.h"
#include "x_client.h"

namespace bench {
namespace {

int Run(const Options& options) {
  const Stage stage("velmora_bench", options.work, options.session_bus);
  XClient x(stage.display(), kWindowName);
  Runner runner(options, stage.display(), stage.bus_address());
  Session session{
      options, x, runner, options.work + "/record.txt", options.work + "/floor-record.txt", {}};
  StartUpRows(session);
  IdleRows(session);
  PressRows(session);
  WriteCostRows(session);

  const std::string size = std::to_string(kWindowWidth) + "×" + std::to_string(kWindowHeight);
  stage.PrintMachine();
  std::printf("Window size %s%s (program), %s%s (floor). ", session.program_sized ? "" : "not ",
              size.c_str(), session.floor_sized ? "" : "not ", size.c_str());
  std::printf(
      "Session bus: %s.\n\n",
      stage.has_bus()
          ? "a private one for every program, as a desktop session has; no accessibility bus, "
            "so accessibility is off"
          : "none (--no-session-bus): libdbus tries to autolaunch one at every start");
  PrintTable(session.rows);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char* argv[]) {
  return bench::Run(bench::ParseOptions(argc, argv));
}
