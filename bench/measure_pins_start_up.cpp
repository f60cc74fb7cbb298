// Start-up: the pins window against the toolkit's bare floor, the same floor
// at the pins window's size and the floor with one caption (which pays for
// the toolkit's text), in turn, A B C D, after one discarded start of each
// to warm the caches, as the lamp window's start-up is measured. The
// ratio is the median of the ratios within each turn, so that a slow moment
// of the machine weighs on both.
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "pins_measures.h"
#include "pins_programs.h"
#include "proc_stats.h"
#include "process.h"
#include "simulated_port_file.h"
#include "turn_ratios.h"

namespace bench {
namespace {

constexpr double kDrawingTarget = 1.3;  // × the bare floor

struct StartRun {
  std::optional<double> map_ms, complete_ms;
  double rss_mib = 0;
};

// "720×600": `by` between width and height.
std::string SizeOf(XClient& x, Window window, const char* by) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x.display(), window, &attributes) == 0) {
    return "not seen";
  }
  return std::to_string(attributes.width) + by + std::to_string(attributes.height);
}

// One start of `command`; `pins` says which window it opens. The pins
// window is closed once drawn all over, the floor once it is quiet.
StartRun MeasureStart(PinsSession& s, const std::vector<std::string>& command, bool pins,
                      const std::vector<std::string>& extra) {
  StartRun run;
  if (pins) {
    s.x.WatchFor(kPinsTitle, true);
  } else {
    s.x.WatchFor(kWindowName);
  }
  s.x.Drain();
  const Child child =
      s.runner.StartWith(command, pins ? s.options.simulated : s.options.recording, extra);
  const auto mapped = s.x.WaitMapped(child.pid, kMapTimeout, true);
  if (mapped) {
    run.map_ms = MsSince(child.start_ns, mapped->ns);
    if (mapped->complete_ns) {
      run.complete_ms = MsSince(child.start_ns, *mapped->complete_ns);
    }
    if (pins && s.window_size == "not seen") {
      s.window_size = SizeOf(s.x, mapped->window, "×");
      s.window_size_x = SizeOf(s.x, mapped->window, "x");
    }
    if (!pins) {
      WaitQuiet(child.pid, kQuiet, kQuietTimeout);
    }
    s.x.Close(mapped->window);
  }
  const Exit exit = WaitOrKill(child.pid, 3 * kSecond);
  run.rss_mib = static_cast<double>(exit.max_rss_kib) / 1024.0;
  s.x.Drain();
  return run;
}

}  // namespace

void PinsStartUpRows(PinsSession& s) {
  std::fprintf(stderr, "velmora_pins_bench: start-up, %d turns\n", s.options.turns);
  const std::string port = s.options.work + "/start-up-port.txt";
  WriteSimulatedPort(port, kIdleStatus);
  const std::vector<std::string> pins_extra{"PORTIO_SIMULATED=" + port};
  const std::vector<std::string> floor_extra{"PORTIO_RECORD=" + s.options.work +
                                             "/floor-record.txt"};
  MeasureStart(s, {s.options.program}, true, pins_extra);
  const std::vector<std::string> sized_command{s.options.floor, "--size", s.window_size_x};
  MeasureStart(s, {s.options.floor}, false, floor_extra);
  MeasureStart(s, sized_command, false, floor_extra);
  const std::vector<std::string> caption_command{s.options.floor, "--caption"};
  MeasureStart(s, caption_command, false, floor_extra);
  std::vector<double> caption_drawn, caption_ratio;
  std::vector<double> program_map, floor_map, map_ratio;
  std::vector<double> program_drawn, floor_drawn, drawn_ratio, sized_drawn, sized_ratio;
  std::vector<double> program_rss, floor_rss, rss_ratio;
  int incomplete = 0;
  for (int i = 0; i < s.options.turns; ++i) {
    const StartRun a = MeasureStart(s, {s.options.program}, true, pins_extra);
    const StartRun b = MeasureStart(s, {s.options.floor}, false, floor_extra);
    const StartRun c = MeasureStart(s, sized_command, false, floor_extra);
    const StartRun d = MeasureStart(s, caption_command, false, floor_extra);
    Collect(sized_drawn, c.complete_ms);
    CollectRatio(sized_ratio, a.complete_ms, c.complete_ms);
    Collect(caption_drawn, d.complete_ms);
    CollectRatio(caption_ratio, a.complete_ms, d.complete_ms);
    Collect(program_map, a.map_ms);
    Collect(floor_map, b.map_ms);
    CollectRatio(map_ratio, a.map_ms, b.map_ms);
    Collect(program_drawn, a.complete_ms);
    Collect(floor_drawn, b.complete_ms);
    CollectRatio(drawn_ratio, a.complete_ms, b.complete_ms);
    for (const StartRun* run : {&a, &b, &c, &d}) {
      incomplete += run->map_ms && !run->complete_ms ? 1 : 0;
    }
    program_rss.push_back(a.rss_mib);
    floor_rss.push_back(b.rss_mib);
    if (b.rss_mib > 0) {
      rss_ratio.push_back(a.rss_mib / b.rss_mib);
    }
  }
  const std::string turns = std::to_string(s.options.turns);
  s.rows.push_back(RatioRow("start-up to first complete frame, ms: median [min–max], " + turns +
                                " turns A B C D; floor: bare Qt window",
                            program_drawn, floor_drawn, drawn_ratio, kDrawingTarget,
                            "≤ 1.3 × floor"));
  s.rows.push_back(
      RatioRow("start-up to first complete frame, ms; floor: bare Qt window of the "
               "pins window's size",
               program_drawn, sized_drawn, sized_ratio, 0, kNone));
  s.rows.push_back(
      RatioRow("start-up to first complete frame, ms; floor: bare Qt window with one "
               "caption",
               program_drawn, caption_drawn, caption_ratio, 0, kNone));
  s.rows.push_back(RatioRow("start-up to window mapped, ms; floor: bare Qt window", program_map,
                            floor_map, map_ratio, 0, kNone));
  if (incomplete > 0) {
    s.rows.push_back({"starts whose window was never drawn all over (left out above)",
                      std::to_string(incomplete), kNone, kNone, kNone, kNone});
  }
  s.rows.push_back(RatioRow("peak RSS, MiB: median [min–max]; floor: bare Qt window", program_rss,
                            floor_rss, rss_ratio, 0, kNone));
}

}  // namespace bench
