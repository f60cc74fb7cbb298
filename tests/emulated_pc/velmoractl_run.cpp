#include "velmoractl_run.h"

#include <sstream>

#include "check_report.h"

namespace emulated_pc {

const std::vector<std::string> kDataLines = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};

Levels DataLevels(int data) {
  Levels levels;
  for (int n = 0; n < 8; ++n) {
    levels["d" + std::to_string(n)] = (data >> n) & 1;
  }
  return levels;
}

std::string Shown(const Levels& levels) {
  std::string text;
  for (const auto& [name, level] : levels) {
    AppendListed(text, name + "=" + std::to_string(level), " ");
  }
  return text;
}

std::optional<Levels> ParseGet(const std::string& text) {
  Levels levels;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos || eq + 2 != word.size() ||
        (word[eq + 1] != '0' && word[eq + 1] != '1')) {
      return std::nullopt;
    }
    levels[word.substr(0, eq)] = word[eq + 1] - '0';
  }
  return levels;
}

std::string Said(const Ran& ran) {
  std::string text = "exit " + std::to_string(ran.status);
  std::string out = ran.out;
  std::string err = ran.err;
  for (std::string* s : {&out, &err}) {
    while (!s->empty() && s->back() == '\n') {
      s->pop_back();
    }
  }
  if (!out.empty()) {
    text += ", out \"" + out + "\"";
  }
  if (!err.empty()) {
    text += ", err \"" + err + "\"";
  }
  return text;
}

std::string Peeked(const std::optional<int>& value) {
  return value ? Byte(*value) : std::string("?");
}

std::vector<std::string> Ctl::Args(const std::string& verb, std::vector<std::string> words) const {
  std::vector<std::string> args{path_, verb};
  if (!port_.empty()) {
    args.insert(args.end(), {"-p", port_});
  }
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

}  // namespace emulated_pc
