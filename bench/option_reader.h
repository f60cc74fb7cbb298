// What the harnesses' command lines share: "--name VALUE" pairs, of paths
// that must all be given and of counts of at least one, and
// --no-session-bus.
#pragma once

#include <initializer_list>
#include <string>

namespace bench {

struct PathOption {
  const char* name;  // "--program"
  std::string* value;
};

struct CountOption {
  const char* name;  // "--turns"; a value below one counts as one
  int* value;
};

// Reads argv into the options' values and clears `session_bus` at
// --no-session-bus. False on a name it does not know, a name without its
// value, or a path left empty.
bool ReadOptions(int argc, char* argv[], std::initializer_list<PathOption> paths,
                 std::initializer_list<CountOption> counts, bool& session_bus);

}  // namespace bench
