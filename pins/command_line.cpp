#include "command_line.h"

#include <getopt.h>

#include <array>
#include <string_view>
#include <vector>

#include "message.h"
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
// -v is -V's other spelling. The leading - gives the words in their places
// (whatever POSIXLY_CORRECT says), the : missing values.
constexpr const char* kShortOptions = "-:hVvp:";

velmora::Error Usage(std::string_view shown, std::string_view why) {
  return velmora::Error{std::string(shown) + ": " + std::string(why)};
}

const ::option* OptionOf(int code) {
  const int wanted = code == 'v' ? 'V' : code;
  for (const ::option& option : kOptions) {
    if (option.name != nullptr && option.val == wanted) {
      return &option;
    }
  }
  return nullptr;
}

// The name of the option that getopt_long stopped at, as the user wrote it.
std::string NameAt(std::string_view arg, int code) {
  if (arg.starts_with("--")) {
    return std::string(arg.substr(0, arg.find('=')));
  }
  return std::string("-") + static_cast<char>(code);
}

struct GivenOption {
  const ::option* option;
  std::string value;
};

}  // namespace

velmora::Result<CommandLine> ParseCommandLine(std::span<const char* const> args) {
  // getopt_long wants the program's name first; it writes to none of the
  // words.
  std::vector<char*> argv{const_cast<char*>(kProgram.data())};
  for (const char* arg : args) {
    argv.push_back(const_cast<char*>(arg));
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);
  optind = 0;  // glibc: start afresh
  opterr = 0;  // the errors are ours, in one line
  std::vector<GivenOption> options;
  for (;;) {
    const int at = optind == 0 ? 1 : optind;
    const int code = getopt_long(argc, argv.data(), kShortOptions, kOptions.data(), nullptr);
    if (code == -1) {
      break;
    }
    if (code == 1) {
      return velmora::Error{"unexpected argument " + velmora::Quoted(optarg) +
                            velmora::UsageHint(kProgram)};
    }
    const std::string_view word = at < argc ? argv[static_cast<std::size_t>(at)] : "";
    if (code == '?') {
      if (optopt != 0 && OptionOf(optopt) != nullptr && word.starts_with("--")) {
        return Usage(velmora::Quoted(word), "takes no value");
      }
      const std::string name =
          optopt != 0 ? std::string("-") + static_cast<char>(optopt) : NameAt(word, 0);
      return Usage(velmora::Quoted(name), "no such option" + velmora::UsageHint(kProgram));
    }
    if (code == ':') {
      return Usage(NameAt(word, optopt), "needs a value");
    }
    options.push_back(GivenOption{OptionOf(code), optarg != nullptr ? optarg : ""});
  }
  if (optind < argc) {  // the words after --
    return velmora::Error{"unexpected argument " +
                          velmora::Quoted(argv[static_cast<std::size_t>(optind)]) +
                          velmora::UsageHint(kProgram)};
  }

  CommandLine command;
  for (const GivenOption& given : options) {
    if (given.option->val == 'h') {
      command.action = CommandLine::Action::Help;
      return command;
    }
  }
  for (const GivenOption& given : options) {
    if (given.option->val == 'V') {
      command.action = CommandLine::Action::Version;
      return command;
    }
  }
  std::vector<std::string> ports;
  for (const GivenOption& given : options) {
    if (given.option->val == 'p') {
      ports.push_back(given.value);
    }
  }
  if (ports.size() > 1) {
    return velmora::Error{velmora::GivenTwiceText("--port", ports.size(), ports)};
  }
  if (!ports.empty()) {
    command.port = ports.front();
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
