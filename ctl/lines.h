// velmoractl's words for the port's lines: the levels and the changes a set
// asks for. The lines themselves, their pins and registers, are the
// channel's (port_lines.h), which the pins window reads as well.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "port_lines.h"
#include "result.h"

namespace ctl {

using channel::AddressOf;
using channel::FindLine;
using channel::kLineNames;
using channel::kLines;
using channel::LevelOf;
using channel::Line;
using channel::Register;

// 1 for 1, high and on; 0 for 0, low and off (any case). The error names the
// whole word in quotes, e.g. "d0=2": no such value (1, 0, high, low, on, off)
velmora::Result<int> ParseLevel(std::string_view value, std::string_view word);

// What a set makes of the data register: the bits to clear, then those to set.
struct DataChange {
  std::uint8_t clear = 0;
  std::uint8_t set = 0;
  friend bool operator==(const DataChange&, const DataChange&) = default;
};

// The data register's change for the words of a set: each LINE=VALUE with
// LINE one of d0..d7, or data=0xNN (or a decimal 0 to 255) for the whole byte.
// A line may be given once only; an input line cannot be set. The error is
// one usage line naming the word.
velmora::Result<DataChange> ParseChanges(const std::vector<std::string_view>& words);

}  // namespace ctl
