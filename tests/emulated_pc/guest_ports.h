// What the guest programs read of the kernel's parallel ports, written here
// on their own so that the checks do not lean on the port library's code;
// addresses are written as all our programs write them (velmora::Hex).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "hex.h"

namespace emulated_pc {

inline const std::filesystem::path kParportProc = "/proc/sys/dev/parport";

// N of the parportN whose base-addr ("888\t1912") starts with `base`.
inline std::optional<int> ParportAt(std::uint16_t base) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kParportProc, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("parport", 0) != 0 || name.size() == 7) {
      continue;
    }
    std::ifstream in(entry.path() / "base-addr");
    long value = -1;
    if (in >> value && value == base) {
      return std::stoi(name.substr(7));
    }
  }
  return std::nullopt;
}

// The first word of parportN/devices/active: a holder's name, or "none".
inline std::string ActiveOn(int number) {
  std::ifstream in(kParportProc / ("parport" + std::to_string(number)) / "devices" / "active");
  std::string word;
  if (!(in >> word)) {
    return "(unreadable)";
  }
  return word;
}

using velmora::Hex;

}  // namespace emulated_pc
