// velmoractl's command line, read before anything touches a port: every
// error is one usage line naming the word that was wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "address.h"
#include "lines.h"
#include "port_output.h"
#include "result.h"

namespace ctl {

enum class Verb { Get, Set, Watch, List, Help, Version };

struct Command {
  Verb verb = Verb::Help;
  std::string port = "lpt1";           // as the user wrote it; see config::ResolvePort
  bool json = false;                   // get, watch
  std::optional<unsigned> for_ms;      // set --for: the pulse's length
  unsigned interval_ms = 1;            // watch --interval
  std::optional<std::uint64_t> count;  // watch --count: changes before the end
  std::vector<const Line*> lines;      // get, watch: in the order asked; all when none
  DataChange change;                   // set
};

// The words after the program's name, read by getopt_long: options before or
// after the words, their values as the next word or joined (-pdc00,
// --port=dc00), words only after --. Each option stands once, and so does
// each line of get and watch; a word the user wrote is echoed quoted
// (velmora::Quoted).
velmora::Result<Command> ParseCommandLine(std::span<const char* const> args);

// The text of --help.
std::string HelpText();

}  // namespace ctl
