// Another program holding a port: a running emulated_pc_hold, for the
// checks that show what our programs do meanwhile.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "guest_ports.h"
#include "registers.h"

namespace emulated_pc {

// A running emulated_pc_hold; ends it when it goes.
class Holder {
 public:
  // With `release_after_ms`, a short hold: Go() starts it counting.
  explicit Holder(std::uint16_t base, int release_after_ms = -1) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      const std::string path = (OwnFolder() / "emulated_pc_hold").string();
      const std::string address = Hex(base);
      const std::string ms = std::to_string(release_after_ms);
      execl(path.c_str(), path.c_str(), address.c_str(),
            release_after_ms >= 0 ? ms.c_str() : static_cast<char*>(nullptr),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_holder_ = in[1];
    from_holder_ = out[0];
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    Release();
    if (from_holder_ >= 0) {
      close(from_holder_);
    }
  }

  // The holder's first line, "held parportN", or empty after 20 s.
  std::string WaitHeld() {
    pollfd p{from_holder_, POLLIN, 0};
    if (pid_ <= 0 || poll(&p, 1, 20000) != 1) {
      return {};
    }
    char buffer[64] = {};
    const ssize_t n = read(from_holder_, buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  // A short holder lets go of the port `release_after_ms` from now.
  bool Go() { return to_holder_ >= 0 && write(to_holder_, "g", 1) == 1; }

  // Lets the holder release the port and end; true when it ended by itself.
  bool Release() {
    if (to_holder_ >= 0) {
      close(to_holder_);
      to_holder_ = -1;
    }
    if (pid_ <= 0) {
      return false;
    }
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      usleep(50000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return false;
  }

 private:
  pid_t pid_ = -1;
  int to_holder_ = -1;
  int from_holder_ = -1;
};

}  // namespace emulated_pc
