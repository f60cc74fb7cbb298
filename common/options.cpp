#include "options.h"

#include "message.h"

namespace velmora {
namespace {

Error Usage(std::string_view shown, std::string_view why) {
  return Error{std::string(shown) + ": " + std::string(why)};
}

const ::option* OptionOf(const ::option* long_options, int code) {
  const int wanted = code == 'v' ? 'V' : code;
  for (const ::option* option = long_options; option->name != nullptr; ++option) {
    if (option->val == wanted) {
      return option;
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

}  // namespace

Result<GivenWords> ReadOptions(std::string_view program, std::span<const char* const> args,
                               const ::option* long_options, const char* short_options) {
  // getopt_long wants the program's name first; it writes to none of the
  // words.
  const std::string name(program);
  std::vector<char*> argv{const_cast<char*>(name.c_str())};
  for (const char* arg : args) {
    argv.push_back(const_cast<char*>(arg));
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);
  optind = 0;  // glibc: start afresh
  opterr = 0;  // the errors are ours, in one line
  GivenWords given;
  for (;;) {
    const int at = optind == 0 ? 1 : optind;
    const int code = getopt_long(argc, argv.data(), short_options, long_options, nullptr);
    if (code == -1) {
      break;
    }
    if (code == 1) {
      given.words.emplace_back(optarg);
      continue;
    }
    // The word the option stood in: getopt_long has moved past it, and past
    // its value if that was the next word.
    const std::string_view word = at < argc ? argv[static_cast<std::size_t>(at)] : "";
    if (code == '?') {
      if (optopt != 0 && OptionOf(long_options, optopt) != nullptr && word.starts_with("--")) {
        return Usage(Quoted(word), "takes no value");
      }
      const std::string shown =
          optopt != 0 ? std::string("-") + static_cast<char>(optopt) : NameAt(word, 0);
      return Usage(Quoted(shown), "no such option" + UsageHint(program));
    }
    if (code == ':') {
      return Usage(NameAt(word, optopt), "needs a value");
    }
    given.options.push_back(GivenOption{OptionOf(long_options, code)->val, NameAt(word, code),
                                        optarg != nullptr ? optarg : ""});
  }
  for (int k = optind; k < argc; ++k) {
    given.words.emplace_back(argv[static_cast<std::size_t>(k)]);
  }
  return given;
}

std::string FirstGivenTwice(const GivenWords& given, const ::option* long_options) {
  for (const ::option* option = long_options; option->name != nullptr; ++option) {
    std::vector<std::string> values;
    std::size_t times = 0;
    for (const GivenOption& one : given.options) {
      if (one.code == option->val) {
        ++times;
        if (option->has_arg == required_argument) {
          values.push_back(one.value);
        }
      }
    }
    if (times > 1) {
      return GivenTwiceText("--" + std::string(option->name), times, values);
    }
  }
  return {};
}

}  // namespace velmora
