// What the kernel counts for a running process: CPU time and context
// switches of all its threads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace bench {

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

}  // namespace bench
