// The emulated PC's ports as qemu_machine.py sets them up.
#pragma once

#include <sys/types.h>
#include <array>
#include <cstdint>

namespace emulated_pc {

constexpr std::uint16_t kLpt1 = 0x378;
constexpr std::uint16_t kLpt2 = 0x278;
constexpr std::uint16_t kLpt3 = 0x3BC;   // the write-only stand-in: its bytes go to a host file
constexpr std::uint16_t kCard = 0xDC00;  // where a PCI card's port would be
// Real parallel ports, whose data registers read back what was written.
constexpr std::array<std::uint16_t, 3> kReadable = {kLpt1, kLpt2, kCard};
// The order of their -device options on QEMU's command line.
constexpr std::array<std::uint16_t, 3> kCommandLineOrder = {kLpt1, kLpt2, kCard};

constexpr gid_t kLpGroup = 7;

}  // namespace emulated_pc
