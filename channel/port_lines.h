// The thirteen lines of a PC parallel port that our programs read and name,
// by signal or by DB-25 pin, and how their levels sit in the port's
// registers.
//
//   pin  name      register        bit  inverted
//   2-9  d0..d7    data (base)     0-7  no
//   10   ack       status (base+1) 6    no
//   11   busy      status (base+1) 7    yes: the register shows BUSY low as 1
//   12   paperout  status (base+1) 5    no
//   13   select    status (base+1) 4    no
//   15   error     status (base+1) 3    no
//
// A line's value is the pin's electrical level: 1 high, 0 low, whatever it
// means to a printer.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "result.h"

namespace channel {

enum class Register { Data, Status };

// The register's address for a port at `base`.
std::uint16_t AddressOf(Register reg, std::uint16_t base);

struct Line {
  std::string_view name;
  int pin;
  Register reg;
  int bit;
  bool inverted;  // the register's bit is the pin's level turned round
};

// All thirteen, in pin order.
extern const std::array<Line, 13> kLines;

// "d0..d7, ack, busy, paperout, select, error", as the errors list them.
inline constexpr std::string_view kLineNames = "d0..d7, ack, busy, paperout, select, error";

// The line named `name` (exactly as in kLines); the error is the usage line
//   "d8": no such line (d0..d7, ack, busy, paperout, select, error)
velmora::Result<const Line*> FindLine(std::string_view name);

// The pin's level, 0 or 1, as the byte `value` of the line's register shows it.
int LevelOf(const Line& line, std::uint8_t value);

}  // namespace channel
