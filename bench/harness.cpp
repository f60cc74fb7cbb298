// Measures the program against the floor program under an Xvfb of its own
// and prints one table (Markdown): start-up, peak memory, idle cost, press to
// port and write cost. Figures only: targets are printed as met or missed,
// and the exit status says only whether the measuring itself worked.
#include <cstdio>
#include <optional>
#include <string>

#include "machine.h"
#include "measures.h"
#include "options.h"
#include "programs.h"
#include "session_bus.h"
#include "table.h"
#include "x_client.h"
#include "x_server.h"

namespace bench {
namespace {

int Run(const Options& options) {
  const std::string load_before = LoadAverage();
  std::optional<SessionBus> bus;
  if (options.session_bus) {
    std::fprintf(stderr, "velmora_bench: starting a session bus\n");
    bus.emplace(options.work + "/session-bus", options.work + "/session-bus.log");
  }
  std::fprintf(stderr, "velmora_bench: starting Xvfb\n");
  XServer server(options.work + "/xvfb.log");
  XClient x(server.display(), kWindowName);
  Runner runner(options, server.display(), bus ? bus->address() : std::string());
  Session session{
      options, x, runner, options.work + "/record.txt", options.work + "/floor-record.txt", {}};
  StartUpRows(session);
  IdleRows(session);
  PressRows(session);
  WriteCostRows(session);

  const std::string size = std::to_string(kWindowWidth) + "×" + std::to_string(kWindowHeight);
  std::printf(
      "Machine: nproc %d, %s; load average %s before the run, %s after. Window size %s%s "
      "(program), %s%s (floor). ",
      UsableCpus(), CpuModel().c_str(), load_before.c_str(), LoadAverage().c_str(),
      session.program_sized ? "" : "not ", size.c_str(), session.floor_sized ? "" : "not ",
      size.c_str());
  std::printf(
      "Session bus: %s.\n\n",
      bus ? "a private one for every program, as a desktop session has; no accessibility bus, "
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
