// The harness's command line.
#pragma once

#include <string>

namespace bench {

struct Options {
  std::string program, floor, recording, write_cost, work;
  int turns = 10;  // program, floor, floor with one caption
  int presses = 200;
  int idle_seconds = 10;
  int spacing_ms = 500;     // Qt's double-click interval is 400 ms
  bool session_bus = true;  // false: the programs get no D-Bus session bus
};

// Exits with a usage line, status 2, on anything it does not know.
Options ParseOptions(int argc, char* argv[]);

}  // namespace bench
