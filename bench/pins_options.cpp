#include "pins_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: velmora_pins_bench --program PATH --floor PATH --c-floor PATH "
               "--recording DIR --simulated DIR --work DIR [--turns N] [--idle SECONDS] "
               "[--hidden SECONDS] [--changes N] [--no-session-bus]\n");
  std::exit(2);
}

int AtLeastOne(const std::string& value) {
  return std::max(1, std::atoi(value.c_str()));
}

}  // namespace

PinsOptions ParsePinsOptions(int argc, char* argv[]) {
  PinsOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--no-session-bus") {
      options.session_bus = false;
      continue;
    }
    if (i + 1 >= argc) {
      Usage();
    }
    const std::string value = argv[++i];
    if (name == "--program") {
      options.program = value;
    } else if (name == "--floor") {
      options.floor = value;
    } else if (name == "--c-floor") {
      options.c_floor = value;
    } else if (name == "--recording") {
      options.recording = value;
    } else if (name == "--simulated") {
      options.simulated = value;
    } else if (name == "--work") {
      options.work = value;
    } else if (name == "--turns") {
      options.turns = AtLeastOne(value);
    } else if (name == "--idle") {
      options.idle_seconds = AtLeastOne(value);
    } else if (name == "--hidden") {
      options.hidden_seconds = AtLeastOne(value);
    } else if (name == "--changes") {
      options.changes = AtLeastOne(value);
    } else {
      Usage();
    }
  }
  if (options.program.empty() || options.floor.empty() || options.c_floor.empty() ||
      options.recording.empty() || options.simulated.empty() || options.work.empty()) {
    Usage();
  }
  return options;
}

}  // namespace bench
