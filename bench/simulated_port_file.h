// The simulated port library's file, the port's memory: the harness sets the
// status lines from outside by appending a line to it, as a user would.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// The port at 0x378 whose file is `path`: data all low, the status lines
// of an idle printer (ACK, SELECT and ERROR high, BUSY low).
inline constexpr unsigned kBase = 0x378;
inline constexpr unsigned kIdleStatus = 0xD8;
inline constexpr unsigned kAckBit = 0x40;

// Writes a new file holding the data byte 0 and `status`.
void WriteSimulatedPort(const std::string& path, unsigned status);

// Appends the line "379 XX" in one write(2) and returns the monotonic time
// taken just before it. Exits the harness when it cannot.
std::int64_t AppendStatus(const std::string& path, unsigned status);

}  // namespace bench
