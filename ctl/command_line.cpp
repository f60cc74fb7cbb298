#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "message.h"
#include "options.h"
#include "program_names.h"
#include "velmoractl_usage.h"

namespace ctl {
namespace {

constexpr std::string_view kProgram = velmora::kShellProgram;

velmora::Error Usage(std::string_view shown, std::string_view why) {
  return velmora::Error{std::string(shown) + ": " + std::string(why)};
}

// The commands, in the order the messages list them.
struct VerbName {
  std::string_view name;
  Verb verb;
};
constexpr std::array<VerbName, 4> kVerbs{
    {{"get", Verb::Get}, {"set", Verb::Set}, {"watch", Verb::Watch}, {"list", Verb::List}}};

// The commands' names as a list: "get, set, watch" and `last` "list".
std::string VerbList(std::string_view last) {
  std::string list;
  for (std::size_t k = 0; k < kVerbs.size(); ++k) {
    list.append(k == 0 ? "" : k + 1 == kVerbs.size() ? last : ", ").append(kVerbs[k].name);
  }
  return list;
}

// The long-only options' codes, above every character.
enum : int { kJson = 0x100, kFor, kInterval, kCount };

struct Option {
  ::option long_form;
  std::string_view verbs;  // the verbs it belongs to, by first letter
};

constexpr std::array<Option, 8> kOptions{{
    {{"help", no_argument, nullptr, 'h'}, "gswl"},
    {{"version", no_argument, nullptr, 'V'}, "gswl"},
    {{"port", required_argument, nullptr, 'p'}, "gsw"},
    {{"json", no_argument, nullptr, kJson}, "gw"},
    {{"for", required_argument, nullptr, kFor}, "s"},
    {{"interval", required_argument, nullptr, kInterval}, "w"},
    {{"count", required_argument, nullptr, kCount}, "w"},
    {{nullptr, 0, nullptr, 0}, ""},  // the end, for getopt_long
}};
// -v is -V's other spelling, as in every program of ours.
constexpr const char* kShortOptions = "-:hVvp:";

const Option* OptionOf(int code) {
  for (const Option& option : kOptions) {
    if (option.long_form.name != nullptr && option.long_form.val == code) {
      return &option;
    }
  }
  return nullptr;
}

velmora::Result<std::uint64_t> ParseNumber(const velmora::GivenOption& given, std::uint64_t low,
                                           std::uint64_t high, std::string_view unit) {
  const std::string word = given.shown + " " + velmora::Quoted(given.value);
  const std::string range = std::to_string(low) + " to " + std::to_string(high) + std::string(unit);
  std::uint64_t value = 0;
  const std::string& text = given.value;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size()) {
    return Usage(word, "not a whole number (" + range + ")");
  }
  if (error == std::errc::result_out_of_range || value < low || value > high) {
    return Usage(word, "out of range (" + range + ")");
  }
  return value;
}

// The lines of get and watch, each named once.
velmora::Result<std::vector<const Line*>> ParseLines(const std::vector<std::string_view>& words) {
  std::vector<const Line*> lines;
  for (const std::string_view word : words) {
    const velmora::Result<const Line*> line = FindLine(word);
    if (!line) {
      return velmora::Error{line.error()};
    }
    if (std::find(lines.begin(), lines.end(), *line) != lines.end()) {
      return Usage(velmora::Quoted(word), "names a line that an earlier word names already");
    }
    lines.push_back(*line);
  }
  return lines;
}

}  // namespace

velmora::Result<Command> ParseCommandLine(std::span<const char* const> args) {
  std::array<::option, kOptions.size()> long_options{};
  for (std::size_t k = 0; k < kOptions.size(); ++k) {
    long_options[k] = kOptions[k].long_form;
  }
  velmora::Result<velmora::GivenWords> given_words =
      velmora::ReadOptions(kProgram, args, long_options.data(), kShortOptions);
  if (!given_words) {
    return velmora::Error{given_words.error()};
  }
  const std::vector<velmora::GivenOption>& options = given_words->options;
  std::vector<std::string_view>& words = given_words->words;

  Command command;
  for (const velmora::GivenOption& given : options) {
    if (given.code == 'h') {
      command.verb = Verb::Help;
      return command;
    }
  }
  for (const velmora::GivenOption& given : options) {
    if (given.code == 'V') {
      command.verb = Verb::Version;
      return command;
    }
  }
  if (words.empty()) {
    return velmora::Error{"no command given: " + VerbList(" or ") + velmora::UsageHint(kProgram)};
  }
  const std::string_view verb = words.front();
  words.erase(words.begin());
  const auto named = std::find_if(kVerbs.begin(), kVerbs.end(),
                                  [verb](const VerbName& v) { return v.name == verb; });
  if (named == kVerbs.end()) {
    return Usage(velmora::Quoted(verb), "no such command (" + VerbList(", ") + ")");
  }
  command.verb = named->verb;

  for (const velmora::GivenOption& given : options) {
    if (OptionOf(given.code)->verbs.find(verb.front()) == std::string_view::npos) {
      return Usage(given.shown, "not an option of " + std::string(verb));
    }
  }
  if (const std::string twice = velmora::FirstGivenTwice(*given_words, long_options.data());
      !twice.empty()) {
    return velmora::Error{twice};
  }
  for (const velmora::GivenOption& given : options) {
    switch (given.code) {
      case 'p':
        command.port = given.value;
        break;
      case kJson:
        command.json = true;
        break;
      case kFor: {
        const auto ms = ParseNumber(given, 1, 3600000, " milliseconds");
        if (!ms) {
          return velmora::Error{ms.error()};
        }
        command.for_ms = static_cast<unsigned>(*ms);
        break;
      }
      case kInterval: {
        const auto ms = ParseNumber(given, 1, 10000, " milliseconds");
        if (!ms) {
          return velmora::Error{ms.error()};
        }
        command.interval_ms = static_cast<unsigned>(*ms);
        break;
      }
      case kCount: {
        const auto count = ParseNumber(given, 1, 1000000000, " changes");
        if (!count) {
          return velmora::Error{count.error()};
        }
        command.count = *count;
        break;
      }
      default:
        break;
    }
  }

  switch (command.verb) {
    case Verb::Get:
    case Verb::Watch: {
      velmora::Result<std::vector<const Line*>> lines = ParseLines(words);
      if (!lines) {
        return velmora::Error{lines.error()};
      }
      command.lines = std::move(*lines);
      if (command.lines.empty()) {
        for (const Line& line : kLines) {
          command.lines.push_back(&line);
        }
      }
      break;
    }
    case Verb::Set: {
      const velmora::Result<DataChange> change = ParseChanges(words);
      if (!change) {
        return velmora::Error{change.error()};
      }
      command.change = *change;
      break;
    }
    case Verb::List:
      if (!words.empty()) {
        return Usage(velmora::Quoted(words.front()), "list takes no words");
      }
      break;
    case Verb::Help:
    case Verb::Version:
      break;
  }
  return command;
}

std::string HelpText() {
  return std::string("Usage:\n") + kUsageLines + R"(
Reads and switches the lines of a PC parallel port.

  get     prints LINE=VALUE for each line asked (all thirteen without LINE),
          every register read once, so all from one instant
  set     sets data lines by one read and one write under one claim of the
          port; the other data lines keep their level
  watch   prints "SECONDS.NANOSECONDS LINE=VALUE" for each change seen
          (monotonic clock), until N changes or Ctrl-C
  list    prints what the port library knows of the machine's parallel ports
          and of the addresses of lpt1, lpt2 and lpt3

Lines (DB-25 pin): d0..d7 (2-9), ack (10), busy (11), paperout (12),
select (13), error (15). A value is the pin's electrical level: 1, high or
on; 0, low or off. set also takes data=0xNN for the whole data byte.

Options:
  -p, --port PORT    lpt1 (the default), lpt2 or lpt3 as the window has them;
                     a hexadecimal address (378, 0xDC00); parportN or
                     /dev/parportN
  --json             one JSON object (get), one a line (watch)
  --for MS           set: after MS milliseconds write the earlier levels back
  --interval MS      watch: read every MS milliseconds (1 to 10000, default 1)
  --count N          watch: end after N changes
  -h, --help         shows this text
  -v, -V, --version  shows the version

Exit status: 0 done, 1 the port failed, 2 bad usage.
)";
}

}  // namespace ctl
