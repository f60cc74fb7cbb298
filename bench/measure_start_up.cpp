// Start-up and peak memory: the program, the floor and the floor with one
// caption in turn, A B C, after one discarded start of each to warm the
// caches. Ratios are medians of the ratios within each turn, so that a slow
// moment of the machine weighs on both sides of a ratio alike.
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "measures.h"
#include "proc_stats.h"
#include "recording/recording_file.h"
#include "statistics.h"
#include "turn_ratios.h"

namespace bench {
namespace {

// The goal texts handed to RatioRow below spell these numbers out again, so a changed target needs
// its text changed with it.
constexpr double kMapTarget = 1.3;      // × the bare floor
constexpr double kDrawingTarget = 1.0;  // × the floor with one caption
constexpr double kRssTarget = 1.2;      // × the bare floor

struct StartRun {
  std::optional<double> map_ms;       // nothing: no window was mapped
  std::optional<double> complete_ms;  // nothing: never drawn all over
  std::optional<double> write_ms;     // nothing: no start-up write
  bool write_before_map = false;
  double rss_mib = 0;
  bool window_size_ok = false;
};

// XGetWindowAttributes returns 0 when it fails, and that counts as the wrong size.
bool HasSize(XClient& x, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(x.display(), window, &attributes) != 0 &&
         attributes.width == kWindowWidth && attributes.height == kWindowHeight;
}

// Times run from the child's start_ns, taken before the process exists, so they include loading
// the program. The window is measured and then closed, the process is reaped for its peak memory,
// and only then is the recording read.
StartRun MeasureStart(XClient& x, const Runner& runner, const std::vector<std::string>& command,
                      const std::string& record) {
  StartRun run;
  const Child child = runner.Start(command, record);
  const auto mapped = x.WaitMapped(child.pid, kMapTimeout, true);
  if (mapped) {
    run.map_ms = MsSince(child.start_ns, mapped->ns);
    // A window can map without ever being drawn all over, so this time is tested apart from the
    // mapping.
    if (mapped->complete_ns) {
      run.complete_ms = MsSince(child.start_ns, *mapped->complete_ns);
    }
    run.window_size_ok = HasSize(x, mapped->window);
    // Peak memory includes the first paint: close only once it is done.
    WaitQuiet(child.pid, kQuiet, kQuietTimeout);
    x.Close(mapped->window);
  }
  // Without a window nothing has asked the program to close, so one that keeps running uses up the
  // 5 s here and is killed. Its peak memory is still taken.
  const Exit exit = WaitOrKill(child.pid, 5 * kSecond);
  // KiB to MiB: 51200 becomes 50.
  run.rss_mib = static_cast<double>(exit.max_rss_kib) / 1024.0;
  // Runner::Start removed the old file before the start, so the first entry belongs to this run
  // and not to an earlier one.
  const std::vector<portio::RecordedWrite> writes = portio::ReadRecording(record);
  if (!writes.empty()) {
    run.write_ms = MsSince(child.start_ns, writes.front().monotonic_ns);
    // Without a window this is false, even when there was a write.
    run.write_before_map = mapped && writes.front().monotonic_ns < mapped->ns;
  }
  x.Drain();
  return run;
}

}  // namespace

void StartUpRows(Session& s) {
  std::fprintf(stderr, "velmora_bench: start-up, %d turns\n", s.options.turns);
  const std::vector<std::string> program_command{s.options.program};
  const std::vector<std::string> floor_command{s.options.floor};
  const std::vector<std::string> caption_command{s.options.floor, "--caption"};
  // The results are dropped, so these starts touch neither the size flags nor the counts below.
  for (const auto* command : {&program_command, &floor_command, &caption_command}) {
    MeasureStart(s.x, s.runner, *command, s.record);
  }
  std::vector<double> program_map, floor_map, caption_map, map_ratio, caption_map_ratio;
  std::vector<double> program_drawn, floor_drawn, caption_drawn, drawn_ratio, caption_drawn_ratio;
  std::vector<double> program_write, program_rss, floor_rss, rss_ratio;
  int before_map = 0, incomplete = 0;
  for (int i = 0; i < s.options.turns; ++i) {
    const StartRun a = MeasureStart(s.x, s.runner, program_command, s.record);
    // Each start deletes the recording it is given. With a file of their own, the floors leave the
    // program's last recording in place.
    const StartRun b = MeasureStart(s.x, s.runner, floor_command, s.floor_record);
    const StartRun c = MeasureStart(s.x, s.runner, caption_command, s.floor_record);
    Collect(program_map, a.map_ms);
    Collect(floor_map, b.map_ms);
    Collect(caption_map, c.map_ms);
    // Both sides come from the same turn: 120 ms against 100 ms and, in a slow turn, 240 ms
    // against 200 ms both give 1.2.
    CollectRatio(map_ratio, a.map_ms, b.map_ms);
    CollectRatio(caption_map_ratio, a.map_ms, c.map_ms);
    Collect(program_drawn, a.complete_ms);
    Collect(floor_drawn, b.complete_ms);
    Collect(caption_drawn, c.complete_ms);
    CollectRatio(drawn_ratio, a.complete_ms, b.complete_ms);
    CollectRatio(caption_drawn_ratio, a.complete_ms, c.complete_ms);
    for (const StartRun* run : {&a, &b, &c}) {
      // Takes in all three programs, so one turn can add up to three. A run with no window at all
      // is not counted here.
      incomplete += run->map_ms && !run->complete_ms ? 1 : 0;
    }
    Collect(program_write, a.write_ms);
    before_map += a.write_before_map ? 1 : 0;
    // Once false, the flag stays false for the rest of the session. A start without a window
    // clears it too, as its window_size_ok was never set.
    s.program_sized = s.program_sized && a.window_size_ok;
    s.floor_sized = s.floor_sized && b.window_size_ok && c.window_size_ok;
    program_rss.push_back(a.rss_mib);
    floor_rss.push_back(b.rss_mib);
    // Guards the division: a floor run with no memory figure adds no ratio, so rss_ratio can be
    // shorter than the two lists it comes from.
    if (b.rss_mib > 0) {
      rss_ratio.push_back(a.rss_mib / b.rss_mib);
    }
  }
  const std::string turns = std::to_string(s.options.turns);
  s.rows.push_back(RatioRow(
      "start-up to window mapped, ms: median [min–max], " + turns + " turns A B C; floor: bare",
      program_map, floor_map, map_ratio, kMapTarget, "≤ 1.3 × floor"));
  s.rows.push_back(RatioRow("start-up to window mapped, ms; floor: with one caption", program_map,
                            caption_map, caption_map_ratio, 0, kNone));
  s.rows.push_back(RatioRow("start-up to first complete drawing, ms; floor: bare", program_drawn,
                            floor_drawn, drawn_ratio, 0, kNone));
  s.rows.push_back(RatioRow("start-up to first complete drawing, ms; floor: with one caption",
                            program_drawn, caption_drawn, caption_drawn_ratio, kDrawingTarget,
                            "≤ 1.0 × floor with one caption"));
  if (incomplete > 0) {
    s.rows.push_back({"starts whose window was never drawn all over (left out above)",
                      std::to_string(incomplete), kNone, kNone, kNone, kNone});
  }
  // The goal is met only if the write came first in every turn. With 10 turns and 9 early writes
  // the verdict is a miss, followed by "(9 of 10 runs)"; a turn without a write or a window counts
  // against it.
  s.rows.push_back({"start-up to start-up write, ms: median [min–max]",
                    program_write.empty() ? "no write" : Spread(program_write), kNone, kNone,
                    "before the window maps",
                    program_map.empty()
                        ? "no window"
                        : Verdict(before_map == s.options.turns) + " (" +
                              std::to_string(before_map) + " of " + turns + " runs)"});
  Row rss = RatioRow("peak RSS, MiB: median [min–max]; floor: bare", program_rss, floor_rss,
                     rss_ratio, kRssTarget, "≤ 1.2 × floor");
  // Memory is collected even from runs that never mapped a window, so the verdict is replaced when
  // no run of the program showed one.
  if (program_map.empty()) {
    rss.result = "no window";
  }
  s.rows.push_back(rss);
}

}  // namespace bench
