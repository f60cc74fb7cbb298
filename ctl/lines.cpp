#include "lines.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "message.h"
#include "text.h"

namespace ctl {
namespace {

constexpr std::string_view kInput =
    "an input line, which cannot be set (only d0..d7 and data=0xNN)";

velmora::Error Usage(std::string_view word, std::string_view why) {
  return velmora::Error{velmora::Quoted(word) + ": " + std::string(why)};
}

// 0xNN or a decimal number, 0 to 255.
velmora::Result<std::uint8_t> ParseByte(std::string_view text, std::string_view word) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 0xFF) {
    return Usage(word, "not a byte (0x00 to 0xFF, or 0 to 255)");
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

velmora::Result<int> ParseLevel(std::string_view value, std::string_view word) {
  for (std::string_view high : {"1", "high", "on"}) {
    if (velmora::SameLetters(value, high)) {
      return 1;
    }
  }
  for (std::string_view low : {"0", "low", "off"}) {
    if (velmora::SameLetters(value, low)) {
      return 0;
    }
  }
  return Usage(word, "no such value (1, 0, high, low, on, off)");
}

velmora::Result<DataChange> ParseChanges(const std::vector<std::string_view>& words) {
  if (words.empty()) {
    return velmora::Error{"set: nothing to set; give LINE=VALUE, as d0=1, or data=0xNN"};
  }
  DataChange change;
  std::uint8_t given = 0;  // the bits some word has set or cleared
  for (const std::string_view word : words) {
    const std::size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    if (equals == std::string_view::npos) {
      if (name == "data") {
        return Usage(word, "needs a value, as data=0x05");
      }
      const velmora::Result<const Line*> line = FindLine(name);
      if (!line) {
        return velmora::Error{line.error()};
      }
      if ((*line)->reg != Register::Data) {
        return Usage(word, kInput);
      }
      return Usage(word, "needs a value, as " + std::string(word) + "=1");
    }
    const std::string_view value = word.substr(equals + 1);
    std::uint8_t mask = 0;
    std::uint8_t bits = 0;
    if (name == "data") {
      const velmora::Result<std::uint8_t> byte = ParseByte(value, word);
      if (!byte) {
        return velmora::Error{byte.error()};
      }
      mask = 0xFF;
      bits = *byte;
    } else {
      const velmora::Result<const Line*> line = FindLine(name);
      if (!line) {
        return velmora::Error{line.error()};
      }
      if ((*line)->reg != Register::Data) {
        return Usage(word, kInput);
      }
      const velmora::Result<int> level = ParseLevel(value, word);
      if (!level) {
        return velmora::Error{level.error()};
      }
      mask = static_cast<std::uint8_t>(1U << (*line)->bit);
      bits = *level != 0 ? mask : 0;
    }
    if ((given & mask) != 0) {
      return Usage(word, "sets a line that an earlier word sets already");
    }
    given |= mask;
    change.clear |= static_cast<std::uint8_t>(mask & ~bits);
    change.set |= bits;
  }
  return change;
}

}  // namespace ctl
