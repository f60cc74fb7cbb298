// Starting a program, waiting for it to end, and what it used at its peak.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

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
