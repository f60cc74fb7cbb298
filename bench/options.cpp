/*
 * Turns the command line into an Options by handing ReadOptions two tables, one of paths and one
 * of counts, that point into the struct being filled. A caller gets back either a complete Options
 * or nothing, because a failed read ends the process.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "option_reader.h"

namespace bench {

Options ParseOptions(int argc, char* argv[]) {
  Options options;
  // Counts that are not named keep the defaults of the struct; paths have none and must be given.
  if (!ReadOptions(argc, argv,
                   {{"--program", &options.program},
                    {"--floor", &options.floor},
                    {"--recording", &options.recording},
                    {"--write-cost", &options.write_cost},
                    {"--work", &options.work}},
                   {{"--turns", &options.turns},
                    {"--presses", &options.presses},
                    {"--idle", &options.idle_seconds},
                    {"--spacing", &options.spacing_ms}},
                   options.session_bus)) {
    std::fprintf(stderr,
                 "usage: velmora_bench --program PATH --floor PATH --recording DIR "
                 "--write-cost PATH --work DIR [--turns N] [--presses N] [--idle SECONDS] "
                 "[--spacing MS] [--no-session-bus]\n");
    std::exit(2);
  }
  return options;
}

}  // namespace bench
