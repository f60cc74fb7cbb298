#include "proc_stats.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepNs(std::int64_t ns) {
  if (ns <= 0) {
    return;
  }
  timespec span{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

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
    if (const auto schedstat = ReadText(task + "/schedstat")) {
      stats.cpu_ns += std::strtoll(schedstat->c_str(), nullptr, 10);
    }
    if (const auto status = ReadText(task + "/status")) {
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
    SleepNs(20'000'000);
    const auto now = ReadProcStats(pid);
    if (!now) {
      return false;
    }
    if (now->cpu_ns != last->cpu_ns) {
      quiet_since = MonotonicNs();
    } else if (MonotonicNs() - quiet_since >= quiet_ns) {
      return true;
    }
    last = now;
  }
  return false;
}

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> environment;
  for (const std::string& entry : env) {
    environment.push_back(const_cast<char*>(entry.c_str()));
  }
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  Child child;
  child.start_ns = MonotonicNs();
  const int error =
      posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "velmora_bench: cannot start %s: %s\n", args[0], std::strerror(error));
    std::exit(2);
  }
  return child;
}

Exit WaitOrKill(pid_t pid, std::int64_t timeout_ns) {
  const std::int64_t deadline = MonotonicNs() + timeout_ns;
  Exit result;
  int status = 0;
  rusage usage{};
  while (true) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      result.exited = true;
      break;
    }
    if (done < 0 || MonotonicNs() >= deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    SleepNs(5'000'000);
  }
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

bool Running(pid_t pid) {
  // WNOWAIT leaves an ended child to be reaped, with its usage, by WaitOrKill.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

}  // namespace bench
