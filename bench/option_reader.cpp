/*
 * Walks a command line once, left to right, and stores each value straight through the pointer in
 * its option's table entry. Values stored before a failure stay stored, so a caller should use
 * them only when the result is true.
 */
#include "option_reader.h"

#include <algorithm>
#include <cstdlib>

namespace bench {

bool ReadOptions(int argc, char* argv[], std::initializer_list<PathOption> paths,
                 std::initializer_list<CountOption> counts, bool& session_bus) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // Tested before the check for a following value, because this switch takes none.
    if (name == "--no-session-bus") {
      session_bus = false;
      continue;
    }
    if (i + 1 >= argc) {
      return false;
    }
    const std::string value = argv[++i];
    const auto path = std::find_if(paths.begin(), paths.end(),
                                   [&](const PathOption& option) { return name == option.name; });
    // A count goes through atoi and max, so "0", "-3" and "abc" all become 1.
    const auto count = std::find_if(counts.begin(), counts.end(),
                                    [&](const CountOption& option) { return name == option.name; });
    if (path != paths.end()) {
      *path->value = value;
    } else if (count != counts.end()) {
      *count->value = std::max(1, std::atoi(value.c_str()));
    } else {
      return false;
    }
  }
  // Checked after the loop, since the paths may come in any order.
  return std::none_of(paths.begin(), paths.end(),
                      [](const PathOption& option) { return option.value->empty(); });
}

}  // namespace bench
