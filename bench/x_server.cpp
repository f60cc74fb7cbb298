#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "clock.h"

namespace bench {

XServer::XServer(const std::string& log) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("velmora_bench: pipe");
    std::exit(2);
  }
  const std::string fd = std::to_string(fds[1]);
  const pid_t harness = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    std::perror("velmora_bench: fork");
    std::exit(2);
  }
  if (pid_ == 0) {
    // The harness leaves through std::exit where a measure cannot go on,
    // which runs no destructor: the kernel ends Xvfb then.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != harness) {
      _exit(127);
    }
    close(fds[0]);
    // Close-on-exec: Xvfb keeps only the copies on its stdout and stderr.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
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
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "velmora_bench: Xvfb did not start (see %s)\n", log.c_str());
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::exit(2);
  }
  display_ = ":" + number;
}

XServer::~XServer() {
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
