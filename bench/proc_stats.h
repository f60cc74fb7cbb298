// What the kernel counts for a process we started: CPU time and context
// switches (all its threads), and starting and ending it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Nanoseconds of CLOCK_MONOTONIC, the clock of the recording port library.
std::int64_t MonotonicNs();

void SleepNs(std::int64_t ns);

struct ProcStats {
  std::int64_t cpu_ticks = 0;    // utime + stime of /proc/PID/stat, in clock ticks
  std::int64_t cpu_ns = 0;       // run time of all threads, /proc/PID/task/*/schedstat
  std::int64_t voluntary = 0;    // voluntary_ctxt_switches, summed over the threads
  std::int64_t involuntary = 0;  // nonvoluntary_ctxt_switches, likewise
  int threads = 0;
};

// Nothing once the process is gone.
std::optional<ProcStats> ReadProcStats(pid_t pid);

// Waits, at most `timeout_ns`, until the process has used no CPU for
// `quiet_ns`. False when it never went quiet or is gone.
bool WaitQuiet(pid_t pid, std::int64_t quiet_ns, std::int64_t timeout_ns);

struct Child {
  pid_t pid = -1;
  std::int64_t start_ns = 0;  // taken just before the process is created
};

// Starts `argv[0]` with `env` as its whole environment; stdout and stderr go
// to `log` (appended). Exits the harness when it cannot start.
Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log);

struct Exit {
  bool exited = false;   // false: killed by the harness after the timeout
  long max_rss_kib = 0;  // ru_maxrss
};

// Waits at most `timeout_ns` for the child to end, then kills it.
Exit WaitOrKill(pid_t pid, std::int64_t timeout_ns);

// True while the child has not ended.
bool Running(pid_t pid);

}  // namespace bench
