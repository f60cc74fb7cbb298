// The base addresses of LPT1, LPT2 and LPT3: what every program starts from
// before velmora.conf and the command line move them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora {

// The base address each port choice stands for, LPT1 first. An I/O address
// is 16 bits unsigned: a PCI card's port at 0xDC00 is as valid as the legacy
// 0x378.
using BaseAddresses = std::array<std::uint16_t, 3>;

// 888 (0x378, "LPT1: 378"), 632 (0x278, "LPT2: 278"), 956 (0x3BC, "LPT3: 3BC").
inline constexpr BaseAddresses kDefaultBaseAddresses{888, 632, 956};

// The ports' names where the user gives them: velmora.conf's keys, the
// window's options --lpt1..--lpt3 and velmoractl's port words.
inline constexpr std::array<std::string_view, 3> kPortKeys{"lpt1", "lpt2", "lpt3"};

}  // namespace velmora
