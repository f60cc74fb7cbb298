#include "session_bus.h"

#include <unistd.h>

namespace bench {
namespace {

// A socket left by an earlier run would keep the bus from listening.
const std::string& Unlinked(const std::string& socket) {
  unlink(socket.c_str());
  return socket;
}

}  // namespace

SessionBus::SessionBus(const std::string& socket, const std::string& log)
    : process_(
          "dbus-daemon",
          [listen = "--address=unix:path=" + Unlinked(socket)](int fd) {
            return std::vector<std::string>{"dbus-daemon", "--session",
                                            "--nofork",    "--nopidfile",
                                            listen,        "--print-address=" + std::to_string(fd)};
          },
          log) {}

}  // namespace bench
