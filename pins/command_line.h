// velmora-pins' command line, read before anything touches a port or the
// display: every error is one usage line naming the word that was wrong.
#pragma once

#include <span>
#include <string>

#include "result.h"

namespace pins {

struct CommandLine {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  std::string port = "lpt1";  // as the user wrote it; see config::ResolvePort
};

// The words after the program's name, read by getopt_long as velmoractl
// reads its own: -p/--port PORT (the value as the next word or joined,
// -pdc00, --port=dc00), -h/--help, -v/-V/--version, each once; no other
// words. A word the user wrote is echoed quoted (velmora::Quoted).
velmora::Result<CommandLine> ParseCommandLine(std::span<const char* const> args);

// The text of --help.
std::string HelpText();

}  // namespace pins
