// Idle: the pins window shown with no input, beside the C floor that does
// the same two reads every 10 ms, over the same span; CPU time of all
// threads as a share of one core, wake-ups, and what the window drew
// meanwhile (nothing changes, so nothing should be). Twice: with the
// simulated port library, whose read opens, locks and reads its file, so
// that a read costs something, and with the recording one and no record,
// whose read costs next to nothing, which leaves the cost of waking up.
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "pins_measures.h"
#include "pins_programs.h"
#include "proc_stats.h"
#include "simulated_port_file.h"
#include "statistics.h"

namespace bench {
namespace {

constexpr double kCoreTarget = 1.0;   // % of one core
constexpr double kFloorTarget = 1.5;  // × the C floor
constexpr std::int64_t kSettle = kSecond;

struct Use {
  double core_percent = 0;
  double wake_ups_per_second = 0;  // voluntary context switches, all threads
  int threads = 0;
};

std::optional<Use> Between(const std::optional<ProcStats>& before,
                           const std::optional<ProcStats>& after, std::int64_t span_ns) {
  if (!before || !after || span_ns <= 0) {
    return std::nullopt;
  }
  const double seconds = static_cast<double>(span_ns) / kSecond;
  return Use{100.0 * static_cast<double>(after->cpu_ns - before->cpu_ns) / span_ns,
             static_cast<double>(after->voluntary - before->voluntary) / seconds, after->threads};
}

struct Round {
  std::optional<Use> program, floor;
  double drawn_px = -1;  // -1: no XDamage
  bool window = false;
};

// Both side by side, each with the port library of `library` and its own
// `extra` environment.
Round Measure(PinsSession& s, const std::string& library,
              const std::vector<std::string>& program_extra,
              const std::vector<std::string>& floor_extra) {
  Round round;
  const auto program = StartPins(s.x, s.runner, s.options.program, library, program_extra);
  const Child floor = s.runner.StartWith({s.options.c_floor}, library, floor_extra);
  if (!program) {
    Terminate(floor);
    return round;
  }
  round.window = true;
  Damage damage = None;
  XserverRegion parts = None;
  if (s.x.damage_ok()) {
    damage = XDamageCreate(s.x.display(), program->window, XDamageReportNonEmpty);
    parts = XFixesCreateRegion(s.x.display(), nullptr, 0);
  }
  SleepNs(kSettle);
  if (damage != None) {
    s.x.TakeDamage(damage, parts);
  }
  const std::int64_t start = MonotonicNs();
  const auto program_before = ReadProcStats(program->child.pid);
  const auto floor_before = ReadProcStats(floor.pid);
  SleepNs(s.options.idle_seconds * kSecond);
  const auto program_after = ReadProcStats(program->child.pid);
  const auto floor_after = ReadProcStats(floor.pid);
  const std::int64_t span_ns = MonotonicNs() - start;
  if (damage != None) {
    round.drawn_px = s.x.TakeDamage(damage, parts);
    XDamageDestroy(s.x.display(), damage);
    XFixesDestroyRegion(s.x.display(), parts);
  }
  StopPins(s.x, *program);
  Terminate(floor);
  round.program = Between(program_before, program_after, span_ns);
  round.floor = Between(floor_before, floor_after, span_ns);
  return round;
}

std::string Shown(const std::optional<Use>& use, double Use::*field, const char* format) {
  return use ? Format(format, (*use).*field) : std::string("not measured");
}

}  // namespace

void PinsIdleRows(PinsSession& s) {
  std::fprintf(stderr, "velmora_pins_bench: idle, twice %d s\n", s.options.idle_seconds);
  const std::string program_port = s.options.work + "/idle-port.txt";
  const std::string floor_port = s.options.work + "/idle-floor-port.txt";
  WriteSimulatedPort(program_port, kIdleStatus);
  WriteSimulatedPort(floor_port, kIdleStatus);
  const Round simulated = Measure(s, s.options.simulated, {"PORTIO_SIMULATED=" + program_port},
                                  {"PORTIO_SIMULATED=" + floor_port});
  const Round recording = Measure(s, s.options.recording, {}, {});
  const std::string span = std::to_string(s.options.idle_seconds) + " s";
  for (const auto& [round, library] :
       {std::pair{&simulated, "simulated library, a read locks and reads its file"},
        std::pair{&recording,
                  "recording library without a record, a read costs next to nothing"}}) {
    const std::string measure = "idle " + span +
                                ", window shown: CPU of all threads, % of one "
                                "core; floor: C, the same reads (" +
                                library + ")";
    if (!round->window) {
      s.rows.push_back(
          {measure, "no window", kNone, kNone, "≤ 1 % and ≤ 1.5 × floor", "no window"});
      continue;
    }
    const auto& program_use = round->program;
    const auto& floor_use = round->floor;
    Row cpu{measure,
            Shown(program_use, &Use::core_percent, "%.3f"),
            Shown(floor_use, &Use::core_percent, "%.3f"),
            kNone,
            "≤ 1 % of a core and ≤ 1.5 × floor",
            kNone};
    if (program_use && floor_use && floor_use->core_percent > 0) {
      const double ratio = program_use->core_percent / floor_use->core_percent;
      cpu.ratio = Format("%.2f", ratio);
      cpu.result = Verdict(program_use->core_percent <= kCoreTarget) + " (core), " +
                   Verdict(ratio <= kFloorTarget) + " (floor)";
    }
    s.rows.push_back(cpu);
    Row wake{"idle " + span + ": wake-ups per s (voluntary context switches, all threads)",
             Shown(program_use, &Use::wake_ups_per_second, "%.1f"),
             Shown(floor_use, &Use::wake_ups_per_second, "%.1f"),
             kNone,
             kNone,
             kNone};
    if (program_use && floor_use && floor_use->wake_ups_per_second > 0) {
      wake.ratio =
          Format("%.2f", program_use->wake_ups_per_second / floor_use->wake_ups_per_second);
    }
    s.rows.push_back(wake);
    s.rows.push_back(
        {"idle " + span + ": drawn, px (XDamage)",
         round->drawn_px < 0 ? std::string("no XDamage") : Format("%.0f", round->drawn_px), kNone,
         kNone, "0 (nothing changes)",
         round->drawn_px < 0 ? kNone : Verdict(round->drawn_px == 0)});
  }
  if (simulated.program) {
    s.rows.push_back({"threads", std::to_string(simulated.program->threads),
                      simulated.floor ? std::to_string(simulated.floor->threads) : kNone, kNone,
                      kNone, kNone});
  }
}

}  // namespace bench
