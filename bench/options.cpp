#include "options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: velmora_bench --program PATH --floor PATH --recording DIR "
               "--write-cost PATH --work DIR [--turns N] [--presses N] [--idle SECONDS] "
               "[--spacing MS] [--no-session-bus]\n");
  std::exit(2);
}

}  // namespace

Options ParseOptions(int argc, char* argv[]) {
  Options options;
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
    } else if (name == "--recording") {
      options.recording = value;
    } else if (name == "--write-cost") {
      options.write_cost = value;
    } else if (name == "--work") {
      options.work = value;
    } else if (name == "--turns") {
      options.turns = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--presses") {
      options.presses = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--idle") {
      options.idle_seconds = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--spacing") {
      options.spacing_ms = std::max(1, std::atoi(value.c_str()));
    } else {
      Usage();
    }
  }
  if (options.program.empty() || options.floor.empty() || options.recording.empty() ||
      options.write_cost.empty() || options.work.empty()) {
    Usage();
  }
  return options;
}

}  // namespace bench
