// What velmoractl's verbs share: its exit statuses, how a failure is said,
// hexadecimal addresses, one read of the registers, and the monotonic clock.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "lines.h"
#include "port_library.h"
#include "program_names.h"
#include "result.h"

namespace ctl {

inline constexpr std::string_view kProgram = velmora::kShellProgram;
inline constexpr int kPortFailed = 1;
inline constexpr int kBadUsage = 2;
inline constexpr int kInterrupted = 130;

// Says `sentence` as velmoractl's line on standard error; kPortFailed.
int PortFailed(const std::string& sentence);

// Says `sentence` as velmoractl's line on standard error; kBadUsage.
int BadUsage(const std::string& sentence);

// "0xDC00".
std::string HexAddress(std::uint16_t address);

// The bytes of both registers, read once each where a line asks for it.
struct Registers {
  std::uint8_t data = 0;
  std::uint8_t status = 0;
  std::uint8_t ByteOf(Register reg) const { return reg == Register::Data ? data : status; }
};

velmora::Result<Registers> ReadRegisters(const channel::PortLibrary& library, std::uint16_t base,
                                         bool data, bool status);

bool AnyLineIn(const std::vector<const Line*>& lines, Register reg);

// The monotonic clock: now, `ns` after `at`, and how long until `end`
// (below 0 once it is past).
timespec Now();
timespec Plus(timespec at, long long ns);
long long NsUntil(const timespec& end);

// The verbs, one file each; each gives the exit status.
int RunGet(const channel::PortLibrary& library, std::uint16_t base, const Command& command);
int RunSet(const channel::PortLibrary& library, std::uint16_t base, const Command& command);
int RunWatch(const channel::PortLibrary& library, std::uint16_t base, const Command& command);
int RunList(const channel::PortLibrary& library, const config::KernelBasesLookup& kernel_bases);

}  // namespace ctl
