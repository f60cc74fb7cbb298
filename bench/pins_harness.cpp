// Measures the pins window under an Xvfb of its own against its floors (the
// toolkit's bare window, and a C program that does the same reads) and
// prints one table (Markdown): start-up, idle cost, reads while unmapped and
// a status change to its pixels. Figures only: goals are printed as met or
// missed, and the exit status says only whether the measuring itself worked.
#include <cstdio>
#include <optional>

#include "machine.h"
#include "options.h"
#include "pins_measures.h"
#include "pins_options.h"
#include "pins_programs.h"
#include "programs.h"
#include "session_bus.h"
#include "table.h"
#include "x_client.h"
#include "x_server.h"

namespace bench {
namespace {

int Run(const PinsOptions& options) {
  const std::string load_before = LoadAverage();
  std::optional<SessionBus> bus;
  if (options.session_bus) {
    std::fprintf(stderr, "velmora_pins_bench: starting a session bus\n");
    bus.emplace(options.work + "/session-bus", options.work + "/session-bus.log");
  }
  std::fprintf(stderr, "velmora_pins_bench: starting Xvfb\n");
  XServer server(options.work + "/xvfb.log");
  XClient x(server.display(), kPinsTitle);
  // The runner's own options: where the recording library and the scratch
  // folder are.
  Options runner_options;
  runner_options.recording = options.recording;
  runner_options.work = options.work;
  Runner runner(runner_options, server.display(), bus ? bus->address() : std::string());
  PinsSession session{options, x, runner, {}};
  PinsStartUpRows(session);
  PinsIdleRows(session);
  PinsHiddenRows(session);
  PinsLatencyRows(session);

  std::printf(
      "Machine: nproc %d, %s; load average %s before the run, %s after. Pins window %s; the "
      "bare floor %d×%d. ",
      UsableCpus(), CpuModel().c_str(), load_before.c_str(), LoadAverage().c_str(),
      session.window_size.c_str(), kWindowWidth, kWindowHeight);
  std::printf("Session bus: %s.\n\n",
              bus ? "a private one for every program; no accessibility bus" : "none");
  PrintTable(session.rows);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char* argv[]) {
  return bench::Run(bench::ParsePinsOptions(argc, argv));
}
