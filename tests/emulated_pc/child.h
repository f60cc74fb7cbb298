// A program the checks start and wait for, with its standard output and
// error kept apart, its exit status and how long it ran.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace emulated_pc {

struct Ran {
  int status = -1;  // the exit status; -1 when it did not exit by itself
  std::string out;
  std::string err;
  double ms = 0;  // from the fork to its end
};

// Children that begin together: each waits until Open() before it runs
// its program.
class Gate {
 public:
  Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate();

  void Open();
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

class Child {
 public:
  // Starts `args` (args[0] a path) at once, or when `gate` opens.
  explicit Child(const std::vector<std::string>& args, const Gate* gate = nullptr);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  // Waits for its end and what it said; kills it after `timeout_ms`.
  Ran Wait(int timeout_ms = 20000);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  double started_ = 0;
};

// Runs `args` to its end.
Ran RunProgram(const std::vector<std::string>& args, int timeout_ms = 20000);

// Seconds on the monotonic clock.
double MonotonicSeconds();

}  // namespace emulated_pc
