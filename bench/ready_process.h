// A helper process of the harness that says on a pipe when it is ready, as
// Xvfb (-displayfd) and dbus-daemon (--print-address) do.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

class ReadyProcess {
 public:
  // Starts the program of `argv(fd)`, whose arguments tell it to write one
  // line to the descriptor fd once it is ready, with standard output and
  // error appended to `log` and no standard input, and waits at most 20 s
  // for that line. Exits the harness, naming `what`, when none comes. The
  // process ends with the harness, even when the harness exits without
  // unwinding.
  ReadyProcess(const std::string& what, const std::function<std::vector<std::string>(int fd)>& argv,
               const std::string& log);
  ~ReadyProcess();  // ends the process, by its pid
  ReadyProcess(const ReadyProcess&) = delete;
  ReadyProcess& operator=(const ReadyProcess&) = delete;

  // What it wrote, without the newline.
  const std::string& line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

}  // namespace bench
