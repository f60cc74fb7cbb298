// The pins window harness's command line.
#pragma once

#include <string>

namespace bench {

struct PinsOptions {
  std::string program;               // velmora-pins
  std::string floor;                 // velmora_floor, the bare Qt window
  std::string c_floor;               // pins_floor, the two reads every 10 ms in C
  std::string recording, simulated;  // the folders of the two stand-in port libraries
  std::string work;
  int turns = 10;  // start-up: the program and the floor in turn
  int idle_seconds = 10;
  int hidden_seconds = 3;   // unmapped
  int changes = 250;        // status changes timed to the screen
  bool session_bus = true;  // false: the programs get no D-Bus session bus
};

// Exits with a usage line, status 2, on anything it does not know.
PinsOptions ParsePinsOptions(int argc, char* argv[]);

}  // namespace bench
