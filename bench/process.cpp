/*
 * Creates child processes and reaps them along with their resource usage. Spawn stamps the start
 * time, Running peeks at the child without reaping it, and WaitOrKill collects it. WaitOrKill
 * should come last and once for each child, as the pid is no longer the child's after that.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"

namespace bench {

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    // posix_spawn wants char* but does not change the strings. The pointers borrow from argv and
    // env, which outlive the call.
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
  // Must follow the opening of descriptor 1: the actions run in order, and stderr is made a copy
  // of the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  Child child;
  child.start_ns = MonotonicNs();
  const int error =
      posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the message is made from that and not from
  // errno.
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
      // This wait blocks, but SIGKILL ends the child soon; it reaps the child and fills in the
      // usage that is reported below.
      wait4(pid, &status, 0, &usage);
      break;
    }
    SleepNs(5 * kMs);
  }
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

bool Running(pid_t pid) {
  // WNOWAIT leaves an ended child to be reaped, with its usage, by WaitOrKill.
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 when the child is still running and then leaves si_pid at
  // 0, which is what tells the two cases apart.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

}  // namespace bench
