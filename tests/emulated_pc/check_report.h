// How a check says its outcome: one line on standard output each, which the
// host's check_reader.py reads from the serial console.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace emulated_pc {

// Prints one line per check and remembers whether any failed.
class Report {
 public:
  explicit Report(std::string scenario) : scenario_(std::move(scenario)) {}

  bool Check(std::string_view name, bool pass, const std::string& detail) {
    std::printf("CHECK %s %s/%.*s: %s\n", pass ? "PASS" : "FAIL", scenario_.c_str(),
                static_cast<int>(name.size()), name.data(), detail.c_str());
    std::fflush(stdout);
    if (!pass) {
      failed_ = true;
    }
    return pass;
  }

  int ExitCode() const { return failed_ ? 1 : 0; }

 private:
  std::string scenario_;
  bool failed_ = false;
};

// Appends `item` to a list separated by `separator`.
inline void AppendListed(std::string& list, std::string_view item, std::string_view separator) {
  if (!list.empty()) {
    list += separator;
  }
  list += item;
}

// Collects the faults of one check over many steps.
struct Faults {
  std::vector<std::string> list;
  void Add(std::string fault) { list.push_back(std::move(fault)); }
  bool None() const { return list.empty(); }
  std::string Text(const std::string& when_none) const {
    if (list.empty()) {
      return when_none;
    }
    std::string text;
    for (const auto& fault : list) {
      AppendListed(text, fault, "; ");
    }
    return text;
  }
};

}  // namespace emulated_pc
