#include "port_lines.h"

#include <string>

#include "message.h"

namespace channel {

const std::array<Line, 13> kLines{{
    {"d0", 2, Register::Data, 0, false},
    {"d1", 3, Register::Data, 1, false},
    {"d2", 4, Register::Data, 2, false},
    {"d3", 5, Register::Data, 3, false},
    {"d4", 6, Register::Data, 4, false},
    {"d5", 7, Register::Data, 5, false},
    {"d6", 8, Register::Data, 6, false},
    {"d7", 9, Register::Data, 7, false},
    {"ack", 10, Register::Status, 6, false},
    {"busy", 11, Register::Status, 7, true},
    {"paperout", 12, Register::Status, 5, false},
    {"select", 13, Register::Status, 4, false},
    {"error", 15, Register::Status, 3, false},
}};

std::uint16_t AddressOf(Register reg, std::uint16_t base) {
  return static_cast<std::uint16_t>(reg == Register::Data ? base : base + 1);
}

velmora::Result<const Line*> FindLine(std::string_view name) {
  for (const Line& line : kLines) {
    if (line.name == name) {
      return &line;
    }
  }
  return velmora::Error{velmora::Quoted(name) + ": no such line (" + std::string(kLineNames) + ")"};
}

int LevelOf(const Line& line, std::uint8_t value) {
  // The one place where a register's inverted bit is turned round.
  const int bit = (value >> line.bit) & 1;
  return line.inverted ? 1 - bit : bit;
}

}  // namespace channel
