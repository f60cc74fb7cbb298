// The real velmoractl as the checks run it, and what it says: `get`'s
// LINE=LEVEL words as a map of levels, a run's outcome as one phrase.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "registers.h"

namespace emulated_pc {

using Levels = std::map<std::string, int>;

extern const std::vector<std::string> kDataLines;  // d0..d7

// d0..d7 of a data register's byte.
Levels DataLevels(int data);

// "d0=1 d1=0 ..." in the map's order.
std::string Shown(const Levels& levels);

// "d0=1 busy=0\n" as a map; nullopt when a word is not LINE=0|1.
std::optional<Levels> ParseGet(const std::string& text);

// "exit 0, out \"...\", err \"...\"", each part only where there is one.
std::string Said(const Ran& ran);

// A byte the root helper read, or "?" where it could not.
std::string Peeked(const std::optional<int>& value);

// velmoractl beside this program, on one port.
class Ctl {
 public:
  // `port` as -p takes it; empty: none, the default.
  explicit Ctl(std::string port) : port_(std::move(port)) {}

  std::vector<std::string> Args(const std::string& verb, std::vector<std::string> words) const;
  Ran operator()(const std::string& verb, std::vector<std::string> words) const {
    return RunProgram(Args(verb, std::move(words)));
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_ = (OwnFolder() / "velmoractl").string();
  std::string port_;
};

}  // namespace emulated_pc
