#include "tool.h"

#include <cstdio>

#include "hex.h"
#include "message.h"
#include "monotonic_clock.h"

namespace ctl {

int PortFailed(const std::string& sentence) {
  velmora::SayLine(stderr, kProgram, sentence);
  return kPortFailed;
}

int BadUsage(const std::string& sentence) {
  velmora::SayLine(stderr, kProgram, sentence);
  return kBadUsage;
}

std::string HexAddress(std::uint16_t address) {
  return velmora::Hex(address);
}

velmora::Result<Registers> ReadRegisters(const channel::PortLibrary& library, std::uint16_t base,
                                         bool data, bool status) {
  Registers registers;
  if (status) {
    const velmora::Result<std::uint8_t> value = library.Read(AddressOf(Register::Status, base));
    if (!value) {
      return velmora::Error{value.error()};
    }
    registers.status = *value;
  }
  if (data) {
    const velmora::Result<std::uint8_t> value = library.Read(AddressOf(Register::Data, base));
    if (!value) {
      return velmora::Error{value.error()};
    }
    registers.data = *value;
  }
  return registers;
}

bool AnyLineIn(const std::vector<const Line*>& lines, Register reg) {
  for (const Line* line : lines) {
    if (line->reg == reg) {
      return true;
    }
  }
  return false;
}

timespec Now() {
  return velmora::MonotonicNow();
}

timespec Plus(timespec at, long long ns) {
  at.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  at.tv_nsec += static_cast<long>(ns % 1000000000LL);
  if (at.tv_nsec >= 1000000000L) {
    ++at.tv_sec;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

long long NsUntil(const timespec& end) {
  const timespec now = Now();
  return (static_cast<long long>(end.tv_sec) - now.tv_sec) * 1000000000LL +
         (end.tv_nsec - now.tv_nsec);
}

}  // namespace ctl
