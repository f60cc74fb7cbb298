// Idle: the program and the floor open side by side with no input; what
// each uses meanwhile. A program that waits for events uses nothing.
#include <optional>
#include <string>

#include "clock.h"
#include "measures.h"
#include "proc_stats.h"

namespace bench {
namespace {

struct Idle {
  bool measured = false;
  ProcStats delta;
};

Idle Difference(const std::optional<ProcStats>& before, const std::optional<ProcStats>& after) {
  Idle idle;
  if (before && after) {
    idle.measured = true;
    idle.delta.cpu_ticks = after->cpu_ticks - before->cpu_ticks;
    idle.delta.cpu_ns = after->cpu_ns - before->cpu_ns;
    idle.delta.voluntary = after->voluntary - before->voluntary;
    idle.delta.involuntary = after->involuntary - before->involuntary;
    idle.delta.threads = after->threads;
  }
  return idle;
}

}  // namespace

void IdleRows(Session& s) {
  // Idle: both windows open side by side, no input.
  std::fprintf(stderr, "velmora_bench: idle, %d s\n", s.options.idle_seconds);
  {
    const auto program = StartWindow(s.x, s.runner, s.options.program, s.record);
    const auto floor = StartWindow(s.x, s.runner, s.options.floor, s.floor_record);
    std::optional<ProcStats> program_before, floor_before;
    if (program) {
      program_before = ReadProcStats(program->child.pid);
    }
    if (floor) {
      floor_before = ReadProcStats(floor->child.pid);
    }
    SleepNs(s.options.idle_seconds * kSecond);
    const Idle program_idle =
        program ? Difference(program_before, ReadProcStats(program->child.pid)) : Idle{};
    const Idle floor_idle =
        floor ? Difference(floor_before, ReadProcStats(floor->child.pid)) : Idle{};
    const auto show = [](const Idle& idle, auto field) {
      return idle.measured ? std::to_string(field(idle.delta)) : std::string("no window");
    };
    const std::string span = std::to_string(s.options.idle_seconds) + " s";
    const auto ticks = [](const ProcStats& p) { return p.cpu_ticks; };
    const auto micros = [](const ProcStats& p) { return p.cpu_ns / 1000; };
    const auto voluntary = [](const ProcStats& p) { return p.voluntary; };
    const auto involuntary = [](const ProcStats& p) { return p.involuntary; };
    s.rows.push_back({"idle " + span + ": CPU, clock ticks", show(program_idle, ticks),
                      show(floor_idle, ticks), kNone, "0 ticks",
                      program_idle.measured ? Verdict(program_idle.delta.cpu_ticks == 0) : kNone});
    s.rows.push_back({"idle " + span + ": CPU run time, µs (all threads)",
                      show(program_idle, micros), show(floor_idle, micros), kNone, kNone, kNone});
    s.rows.push_back({"idle " + span + ": voluntary context switches (all threads)",
                      show(program_idle, voluntary), show(floor_idle, voluntary), kNone,
                      "0 (no wake-ups)",
                      program_idle.measured ? Verdict(program_idle.delta.voluntary == 0) : kNone});
    s.rows.push_back({"idle " + span + ": involuntary context switches",
                      show(program_idle, involuntary), show(floor_idle, involuntary), kNone, kNone,
                      kNone});
    if (program) {
      s.rows.push_back({"threads", std::to_string(program_idle.delta.threads),
                        floor ? std::to_string(floor_idle.delta.threads) : kNone, kNone, kNone,
                        kNone});
      Stop(s.x, *program);
    }
    if (floor) {
      Stop(s.x, *floor);
    }
  }
}

}  // namespace bench
