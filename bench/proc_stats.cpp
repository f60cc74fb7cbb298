/*
 * Reads a process's counters from /proc and, by sampling them, tells when it has gone quiet.
 * ReadProcStats takes the clock ticks from the process's own stat file and sums the rest over its
 * threads. WaitQuiet compares the summed run time of one sample with that of the next.
 */
#include "proc_stats.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "clock.h"

namespace bench {

namespace {

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A field that is not there counts as 0. strtoll skips the blanks before the number and stops at
// the end of the line.
std::int64_t StatusField(const std::string& status, const char* name) {
  const std::size_t at = status.find(name);
  if (at == std::string::npos) {
    return 0;
  }
  return std::strtoll(status.c_str() + at + std::strlen(name), nullptr, 10);
}

}  // namespace

std::optional<ProcStats> ReadProcStats(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  const auto stat = ReadText(base + "/stat");
  if (!stat) {
    return std::nullopt;
  }
  ProcStats stats;
  // The command name in parentheses may hold spaces: count fields after it.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  // Skips the parenthesis and the space after it: from "42 (a b) S 1" the rest is "S 1", whose
  // first word is field 3.
  std::istringstream fields(stat->substr(close + 2));
  std::string field;
  // Fields 3 onwards; utime and stime are fields 14 and 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14 || number == 15) {
      stats.cpu_ticks += std::stoll(field);
    }
  }
  DIR* tasks = opendir((base + "/task").c_str());
  if (tasks == nullptr) {
    return std::nullopt;
  }
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    const std::string task = base + "/task/" + entry->d_name;
    // A thread may end between the listing and this read. Its files then give nothing, but it is
    // still counted in `threads`.
    if (const auto schedstat = ReadText(task + "/schedstat")) {
      // The first number in schedstat is the time spent running, in nanoseconds; strtoll stops at
      // the space after it.
      stats.cpu_ns += std::strtoll(schedstat->c_str(), nullptr, 10);
    }
    if (const auto status = ReadText(task + "/status")) {
      // The newline in front ties the name to the start of a line. Without it the search could
      // also match inside "nonvoluntary_ctxt_switches:".
      stats.voluntary += StatusField(*status, "\nvoluntary_ctxt_switches:");
      stats.involuntary += StatusField(*status, "\nnonvoluntary_ctxt_switches:");
    }
    ++stats.threads;
  }
  closedir(tasks);
  return stats;
}

bool WaitQuiet(pid_t pid, std::int64_t quiet_ns, std::int64_t timeout_ns) {
  const std::int64_t deadline = MonotonicNs() + timeout_ns;
  auto last = ReadProcStats(pid);
  std::int64_t quiet_since = MonotonicNs();
  while (last && MonotonicNs() < deadline) {
    SleepNs(20 * kMs);
    const auto now = ReadProcStats(pid);
    if (!now) {
      return false;
    }
    // Tests for any difference, not only growth, because a thread that ends takes its run time out
    // of the sum.
    if (now->cpu_ns != last->cpu_ns) {
      quiet_since = MonotonicNs();
    } else if (MonotonicNs() - quiet_since >= quiet_ns) {
      return true;
    }
    last = now;
  }
  return false;
}

}  // namespace bench
