#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "message.h"

namespace ctl {
namespace {

velmora::Error Usage(std::string_view word, std::string_view why) {
  return velmora::Error{std::string(word) + ": " + std::string(why)};
}

struct Option {
  std::string_view name;  // long form, without the dashes
  char short_name;        // 0 for none
  bool takes_value;
  std::string_view verbs;  // the verbs it belongs to, by first letter
};

constexpr std::array<Option, 7> kOptions{{
    {"help", 'h', false, "gswl"},
    {"version", 'V', false, "gswl"},
    {"port", 'p', true, "gsw"},
    {"json", 0, false, "gw"},
    {"for", 0, true, "s"},
    {"interval", 0, true, "w"},
    {"count", 0, true, "w"},
}};

struct GivenOption {
  const Option* option;
  std::string shown;  // as the user wrote its name
  std::string value;
};

const Option* FindOption(std::string_view name, char short_name) {
  for (const Option& option : kOptions) {
    if ((!name.empty() && option.name == name) ||
        (short_name != 0 && option.short_name == short_name)) {
      return &option;
    }
  }
  return nullptr;
}

velmora::Result<std::uint64_t> ParseNumber(const GivenOption& given, std::uint64_t low,
                                           std::uint64_t high, std::string_view unit) {
  const std::string word = given.shown + " " + given.value;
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

velmora::Result<std::vector<const Line*>> ParseLines(const std::vector<std::string_view>& words) {
  std::vector<const Line*> lines;
  for (const std::string_view word : words) {
    const velmora::Result<const Line*> line = FindLine(word);
    if (!line) {
      return velmora::Error{line.error()};
    }
    lines.push_back(*line);
  }
  return lines;
}

bool IsLptName(std::string_view word, int* number) {
  if (word.size() != 4 || std::tolower(static_cast<unsigned char>(word[0])) != 'l' ||
      std::tolower(static_cast<unsigned char>(word[1])) != 'p' ||
      std::tolower(static_cast<unsigned char>(word[2])) != 't' || word[3] < '1' || word[3] > '3') {
    return false;
  }
  *number = word[3] - '1';
  return true;
}

}  // namespace

velmora::Result<Command> ParseCommandLine(std::span<const char* const> args) {
  std::vector<GivenOption> options;
  std::vector<std::string_view> words;
  bool only_words = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    if (only_words || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_words = true;
      continue;
    }
    GivenOption given{};
    std::optional<std::string> inline_value;
    if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      given.shown = std::string(arg.substr(0, equals));
      given.option =
          FindOption(arg.substr(2, equals == std::string_view::npos ? equals : equals - 2), 0);
      if (equals != std::string_view::npos) {
        inline_value = std::string(arg.substr(equals + 1));
      }
    } else {
      given.shown = std::string(arg.substr(0, 2));
      given.option = FindOption({}, arg[1]);
      if (arg.size() > 2) {
        inline_value = std::string(arg.substr(2));
      }
    }
    if (given.option == nullptr) {
      return Usage(given.shown, "no such option (velmoractl --help lists them)");
    }
    if (given.option->takes_value) {
      if (inline_value) {
        given.value = *inline_value;
      } else if (k + 1 < args.size()) {
        given.value = args[++k];
      } else {
        return Usage(given.shown, "needs a value");
      }
    } else if (inline_value) {
      return Usage(arg, "takes no value");
    }
    options.push_back(std::move(given));
  }

  Command command;
  for (const GivenOption& given : options) {
    if (given.option->name == "help") {
      command.verb = Verb::Help;
      return command;
    }
  }
  for (const GivenOption& given : options) {
    if (given.option->name == "version") {
      command.verb = Verb::Version;
      return command;
    }
  }
  if (words.empty()) {
    return velmora::Error{"no command given (get, set, watch, list); velmoractl --help shows how"};
  }
  const std::string_view verb = words.front();
  words.erase(words.begin());
  if (verb == "get") {
    command.verb = Verb::Get;
  } else if (verb == "set") {
    command.verb = Verb::Set;
  } else if (verb == "watch") {
    command.verb = Verb::Watch;
  } else if (verb == "list") {
    command.verb = Verb::List;
  } else {
    return Usage(verb, "no such command (get, set, watch, list)");
  }

  for (const GivenOption& given : options) {
    if (given.option->verbs.find(verb.front()) == std::string_view::npos) {
      return Usage(given.shown, "not an option of " + std::string(verb));
    }
    const std::string_view name = given.option->name;
    if (name == "port") {
      command.port = given.value;
    } else if (name == "json") {
      command.json = true;
    } else if (name == "for") {
      const auto ms = ParseNumber(given, 1, 3600000, " milliseconds");
      if (!ms) {
        return velmora::Error{ms.error()};
      }
      command.for_ms = static_cast<unsigned>(*ms);
    } else if (name == "interval") {
      const auto ms = ParseNumber(given, 1, 10000, " milliseconds");
      if (!ms) {
        return velmora::Error{ms.error()};
      }
      command.interval_ms = static_cast<unsigned>(*ms);
    } else if (name == "count") {
      const auto count = ParseNumber(given, 1, 1000000000, " changes");
      if (!count) {
        return velmora::Error{count.error()};
      }
      command.count = *count;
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
        return Usage(words.front(), "list takes no words");
      }
      break;
    case Verb::Help:
    case Verb::Version:
      break;
  }
  return command;
}

velmora::Result<std::uint16_t> ResolvePort(std::string_view word,
                                           const config::KernelBasesLookup& kernel_bases,
                                           const ConfiguredAddresses& configured) {
  if (int number = 0; IsLptName(word, &number)) {
    const velmora::Result<channel::BaseAddresses> addresses = configured();
    if (!addresses) {
      return velmora::Error{addresses.error()};
    }
    return (*addresses)[static_cast<std::size_t>(number)];
  }
  const velmora::Result<std::uint16_t> address = config::ParseAddress(word, kernel_bases);
  if (!address) {
    return velmora::Error{"-p " + address.error()};
  }
  return *address;
}

std::string HelpText() {
  return R"(Usage:
  velmoractl get [-p PORT] [--json] [LINE...]
  velmoractl set [-p PORT] [--for MS] LINE=VALUE...
  velmoractl watch [-p PORT] [--interval MS] [--count N] [--json] [LINE...]
  velmoractl list
  velmoractl --help | --version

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
  -V, --version      shows the version

Exit status: 0 done, 1 the port failed, 2 bad usage.
)";
}

}  // namespace ctl
