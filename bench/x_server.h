// An Xvfb of the harness's own, on a display number it picks itself.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

class XServer {
 public:
  // Starts Xvfb with -displayfd and waits, at most 20 s, for its display
  // number. Exits the harness when it does not come up.
  explicit XServer(const std::string& log);
  ~XServer();  // ends that Xvfb, by its pid
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace bench
