#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace emulated_pc {

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Gate::Gate() {
  if (pipe2(fds_, O_CLOEXEC) != 0) {
    fds_[0] = fds_[1] = -1;
  }
}

Gate::~Gate() {
  Open();
  if (fds_[0] >= 0) {
    close(fds_[0]);
  }
}

void Gate::Open() {
  if (fds_[1] >= 0) {
    close(fds_[1]);
    fds_[1] = -1;
  }
}

Child::Child(const std::vector<std::string>& args, const Gate* gate) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    return;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  // Built before the fork: a child of a threaded process may not allocate.
  std::vector<char*> argv;
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const int gate_read = gate != nullptr ? gate->read_end() : -1;
  const int gate_write = gate != nullptr ? gate->write_end() : -1;
  started_ = MonotonicSeconds();
  pid_ = fork();
  if (pid_ == 0) {
    if (gate_read >= 0) {
      if (gate_write >= 0) {
        close(gate_write);
      }
      char byte = 0;
      while (read(gate_read, &byte, 1) > 0) {
      }
    }
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

Child::~Child() {
  if (pid_ > 0) {
    Wait(0);
  }
  if (out_ >= 0) {
    close(out_);
  }
  if (err_ >= 0) {
    close(err_);
  }
}

Ran Child::Wait(int timeout_ms) {
  Ran ran;
  if (pid_ <= 0) {
    ran.err = "could not start";
    return ran;
  }
  const double deadline = MonotonicSeconds() + timeout_ms / 1000.0;
  bool killed = false;
  std::string* const texts[] = {&ran.out, &ran.err};
  int* const fds[] = {&out_, &err_};
  while (out_ >= 0 || err_ >= 0) {
    pollfd polled[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (*fds[i] >= 0) {
        polled[count] = {*fds[i], POLLIN, 0};
        which[count++] = i;
      }
    }
    const double left = deadline - MonotonicSeconds();
    if (left <= 0) {
      if (!killed) {
        kill(pid_, SIGKILL);
        killed = true;
      }
    }
    const int ready = poll(polled, count, left <= 0 ? 100 : static_cast<int>(left * 1000) + 1);
    if (ready <= 0) {
      if (killed) {
        break;  // a sibling not yet started keeps the pipe open
      }
      continue;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      char buffer[512];
      const ssize_t n = read(polled[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[which[i]]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(*fds[which[i]]);
        *fds[which[i]] = -1;
      }
    }
  }
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && !killed) {
    ran.status = WEXITSTATUS(status);
  }
  ran.ms = (MonotonicSeconds() - started_) * 1000.0;
  if (killed) {
    ran.err += "(killed after " + std::to_string(timeout_ms) + " ms)";
  }
  pid_ = -1;
  return ran;
}

Ran RunProgram(const std::vector<std::string>& args, int timeout_ms) {
  Child child(args);
  return child.Wait(timeout_ms);
}

}  // namespace emulated_pc
