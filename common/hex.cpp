#include "hex.h"

#include <charconv>
#include <climits>
#include <iterator>

namespace velmora {

std::string HexDigits(unsigned value) {
  char digits[sizeof(unsigned) * CHAR_BIT / 4];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value, 16).ptr;
  std::string hex(std::begin(digits), end);
  for (char& c : hex) {
    if (c >= 'a' && c <= 'f') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return hex;
}

std::string Hex(unsigned value) {
  return "0x" + HexDigits(value);
}

}  // namespace velmora
