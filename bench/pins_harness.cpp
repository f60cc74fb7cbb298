// Measures the pins window under an Xvfb of its own against its floors (the
// toolkit's bare window, and a C program that does the same reads) and
// prints one table (Markdown): start-up, idle cost, reads while unmapped and
// a status change to its pixels. Figures only: goals are printed as met or
// missed, and the exit status says only whether the measuring itself worked.
#include <cstdio>

#include "options.h"
#include "pins_measures.h"
#include "pins_options.h"
#include "pins_programs.h"
#include "programs.h"
#include "stage.h"
#include "table.h"
#include "x_client.h"

namespace bench {
namespace {

int Run(const PinsOptions& options) {
  const Stage stage("velmora_pins_bench", options.work, options.session_bus);
  XClient x(stage.display(), kPinsTitle);
  // The runner's own options: where the recording library and the scratch
  // folder are.
  Options runner_options;
  runner_options.recording = options.recording;
  runner_options.work = options.work;
  Runner runner(runner_options, stage.display(), stage.bus_address());
  PinsSession session{options, x, runner, {}};
  PinsStartUpRows(session);
  PinsIdleRows(session);
  PinsHiddenRows(session);
  PinsLatencyRows(session);

  stage.PrintMachine();
  std::printf("Pins window %s; the bare floor %d×%d. ", session.window_size.c_str(), kWindowWidth,
              kWindowHeight);
  std::printf("Session bus: %s.\n\n",
              stage.has_bus() ? "a private one for every program; no accessibility bus" : "none");
  PrintTable(session.rows);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char* argv[]) {
  return bench::Run(bench::ParsePinsOptions(argc, argv));
}
