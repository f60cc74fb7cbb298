// A D-Bus session bus of the harness's own, as every desktop session has one.
// Without it the toolkit's accessibility bridge, which the first caption
// wakes, has libdbus try to autolaunch a bus on every start, which a desktop
// never pays.
#pragma once

#include <string>

#include "ready_process.h"

namespace bench {

class SessionBus {
 public:
  // Starts dbus-daemon --session listening on the socket `socket` and waits,
  // at most 20 s, for it to print its address. Exits the harness when it
  // does not come up. The bus ends with the harness, even when the harness
  // exits without unwinding.
  SessionBus(const std::string& socket, const std::string& log);

  // For DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return process_.line(); }

 private:
  ReadyProcess process_;
};

}  // namespace bench
