/*
 * Fills a PinsOptions through ReadOptions, whose tables of paths and counts point at the struct's
 * own fields. A failed read prints the usage and ends the process, so no half-filled options reach
 * the caller.
 */
#include "pins_options.h"

#include <cstdio>
#include <cstdlib>

#include "option_reader.h"

namespace bench {

PinsOptions ParsePinsOptions(int argc, char* argv[]) {
  PinsOptions options;
  // An option added here needs its field in PinsOptions and its place in the usage text below. An
  // entry in the first table becomes compulsory, one in the second stays optional.
  if (!ReadOptions(argc, argv,
                   {{"--program", &options.program},
                    {"--floor", &options.floor},
                    {"--c-floor", &options.c_floor},
                    {"--recording", &options.recording},
                    {"--simulated", &options.simulated},
                    {"--work", &options.work}},
                   {{"--turns", &options.turns},
                    {"--idle", &options.idle_seconds},
                    {"--hidden", &options.hidden_seconds},
                    {"--changes", &options.changes}},
                   options.session_bus)) {
    std::fprintf(stderr,
                 "usage: velmora_pins_bench --program PATH --floor PATH --c-floor PATH "
                 "--recording DIR --simulated DIR --work DIR [--turns N] [--idle SECONDS] "
                 "[--hidden SECONDS] [--changes N] [--no-session-bus]\n");
    std::exit(2);
  }
  return options;
}

}  // namespace bench
