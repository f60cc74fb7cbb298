#include "ready_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "clock.h"

namespace bench {

ReadyProcess::ReadyProcess(const std::string& what,
                           const std::function<std::vector<std::string>(int fd)>& argv,
                           const std::string& log) {
  // Close-on-exec, so that neither this process nor the programs started
  // later hold the pipe; the process gets its own copy of the write end.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("velmora_bench: pipe");
    std::exit(2);
  }
  const pid_t harness = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    std::perror("velmora_bench: fork");
    std::exit(2);
  }
  if (pid_ == 0) {
    // The harness leaves through std::exit where a measure cannot go on,
    // which runs no destructor: the kernel ends the process then.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != harness) {
      _exit(127);
    }
    // Close-on-exec: the process keeps only the copies on 0, 1 and 2.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0) {
      dup2(in, 0);
    }
    const std::vector<std::string> args = argv(dup(fds[1]));  // without close-on-exec
    std::vector<char*> c_args;
    for (const std::string& arg : args) {
      c_args.push_back(const_cast<char*>(arg.c_str()));
    }
    c_args.push_back(nullptr);
    execvp(c_args[0], c_args.data());
    _exit(127);
  }
  close(fds[1]);
  const std::int64_t deadline = MonotonicNs() + 20 * kSecond;
  while (MonotonicNs() < deadline) {
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) {
      continue;
    }
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') {
      break;
    }
    line_ += c;
  }
  close(fds[0]);
  if (line_.empty()) {
    std::fprintf(stderr, "velmora_bench: %s did not start (see %s)\n", what.c_str(), log.c_str());
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::exit(2);
  }
}

ReadyProcess::~ReadyProcess() {
  kill(pid_, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      return;
    }
    SleepNs(10 * kMs);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace bench
