#include "command_line.h"

#include <array>

#include "message.h"
#include "options.h"
#include "program_names.h"

namespace pins {
namespace {

constexpr std::string_view kProgram = velmora::kPinsProgram;

constexpr std::array<::option, 4> kOptions{{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"port", required_argument, nullptr, 'p'},
    {nullptr, 0, nullptr, 0},  // the end, for getopt_long
}};
// -v is -V's other spelling, as in every program of ours.
constexpr const char* kShortOptions = "-:hVvp:";

}  // namespace

velmora::Result<CommandLine> ParseCommandLine(std::span<const char* const> args) {
  const velmora::Result<velmora::GivenWords> given =
      velmora::ReadOptions(kProgram, args, kOptions.data(), kShortOptions);
  if (!given) {
    return velmora::Error{given.error()};
  }
  if (!given->words.empty()) {
    return velmora::Error{"unexpected argument " + velmora::Quoted(given->words.front()) +
                          velmora::UsageHint(kProgram)};
  }
  CommandLine command;
  for (const int action : {'h', 'V'}) {
    for (const velmora::GivenOption& option : given->options) {
      if (option.code == action) {
        command.action = action == 'h' ? CommandLine::Action::Help : CommandLine::Action::Version;
        return command;
      }
    }
  }
  if (const std::string twice = velmora::FirstGivenTwice(*given, kOptions.data()); !twice.empty()) {
    return velmora::Error{twice};
  }
  for (const velmora::GivenOption& option : given->options) {
    if (option.code == 'p') {
      command.port = option.value;
    }
  }
  return command;
}

std::string HelpText() {
  return R"(Usage:
  velmora-pins [-p PORT]
  velmora-pins --help | --version

Shows the 25 pins of a PC parallel port's socket as they are now: the eight
data lines d0..d7 (pins 2-9) and the five status lines ack (10), busy (11),
paperout (12), select (13) and error (15), read every 10 ms while the window
is shown, with a log of their changes. A press on a data pin, or Space on
it, turns that one line round; nothing else is ever written.

Options:
  -p, --port PORT    lpt1 (the default), lpt2 or lpt3 as the window has them;
                     a hexadecimal address (378, 0xDC00); parportN or
                     /dev/parportN
  -h, --help         shows this text
  -v, -V, --version  shows the version

Exit status: 0 closed, 1 the program could not start, 2 bad usage.
)";
}

}  // namespace pins
