// An Xvfb of the harness's own, on a display number it picks itself.
#pragma once

#include <string>

#include "ready_process.h"

namespace bench {

class XServer {
 public:
  // Starts Xvfb with -displayfd and waits, at most 20 s, for its display
  // number. Exits the harness when it does not come up. The server ends
  // with this object, or with the harness.
  explicit XServer(const std::string& log);

  const std::string& display() const { return display_; }

 private:
  ReadyProcess process_;
  std::string display_;
};

}  // namespace bench
