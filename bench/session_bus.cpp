#include "session_bus.h"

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

SessionBus::SessionBus(const std::string& socket, const std::string& log) {
  // Close-on-exec, so that neither the bus nor the programs started later
  // hold the pipe; the bus gets its own copy of the write end below.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("velmora_bench: pipe");
    std::exit(2);
  }
  unlink(socket.c_str());
  const std::string listen = "--address=unix:path=" + socket;
  const pid_t harness = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    std::perror("velmora_bench: fork");
    std::exit(2);
  }
  if (pid_ == 0) {
    // The harness leaves through std::exit where a measure cannot go on,
    // which runs no destructor: the kernel ends the bus then.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != harness) {
      _exit(127);
    }
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0) {
      dup2(in, 0);
    }
    const int address_fd = dup(fds[1]);  // without close-on-exec
    const std::string print = "--print-address=" + std::to_string(address_fd);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(),
           print.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string address;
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
    address += c;
  }
  close(fds[0]);
  if (address.empty()) {
    std::fprintf(stderr, "velmora_bench: dbus-daemon did not start (see %s)\n", log.c_str());
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::exit(2);
  }
  address_ = address;
}

SessionBus::~SessionBus() {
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
