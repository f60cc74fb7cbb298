// What a harness's run stands on: the load average before it, a session bus
// of its own unless told otherwise, and an Xvfb of its own, their logs in
// the scratch folder.
#pragma once

#include <optional>
#include <string>

#include "session_bus.h"
#include "x_server.h"

namespace bench {

class Stage {
 public:
  // Starts the bus (with `session_bus`), then Xvfb, saying so on stderr as
  // `harness`.
  Stage(const char* harness, const std::string& work, bool session_bus);

  const std::string& display() const { return server_.display(); }
  bool has_bus() const { return bus_.has_value(); }
  std::string bus_address() const { return bus_ ? bus_->address() : std::string(); }

  // "Machine: nproc N, CPU; load average A before the run, B after. "
  void PrintMachine() const;

 private:
  std::string load_before_;
  std::optional<SessionBus> bus_;
  XServer server_;
};

}  // namespace bench
