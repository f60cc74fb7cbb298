// Numbers as the programs show them in hexadecimal: uppercase digits, with
// or without the 0x in front.
#pragma once

#include <string>

namespace velmora {

// "3BC" for 956.
std::string HexDigits(unsigned value);

// "0x3BC" for 956.
std::string Hex(unsigned value);

}  // namespace velmora
