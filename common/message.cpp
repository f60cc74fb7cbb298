#include "message.h"

namespace velmora {
namespace {

// The length of the UTF-8 sequence at the start of `text`, 0 where it is
// not one (or is one of the C1 control characters, U+0080 to U+009F).
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const auto continues = [&](std::size_t k, unsigned low, unsigned high) {
    return k < text.size() && byte(k) >= low && byte(k) <= high;
  };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) {
    return lead == 0xC2 ? (continues(1, 0xA0, 0xBF) ? 2 : 0) : (continues(1, 0x80, 0xBF) ? 2 : 0);
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return continues(1, low, high) && continues(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return continues(1, low, high) && continues(2, 0x80, 0xBF) && continues(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string ProgramLine(std::string_view program, std::string_view text) {
  std::string line;
  line.reserve(program.size() + 2 + text.size());
  line.append(program).append(": ").append(text);
  return line;
}

void SayLine(std::FILE* stream, std::string_view program, std::string_view text) {
  const std::string line = ProgramLine(program, text) + '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

std::string Escaped(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(value.size());
  for (std::size_t k = 0; k < value.size();) {
    const auto byte = static_cast<unsigned char>(value[k]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += value[k];
      ++k;
      continue;
    }
    if (const std::size_t length = byte >= 0x80 ? Utf8Length(value.substr(k)) : 0; length > 0) {
      shown.append(value.substr(k, length));
      k += length;
      continue;
    }
    shown.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    ++k;
  }
  return shown;
}

std::string Quoted(std::string_view value) {
  return '"' + Escaped(value) + '"';
}

std::string UsageHint(std::string_view program) {
  return " (" + std::string(program) + " --help lists the options)";
}

std::string GivenTwiceText(std::string_view option, std::size_t times,
                           const std::vector<std::string>& values) {
  std::string text(option);
  text += times == 2 ? " given twice" : " given " + std::to_string(times) + " times";
  for (std::size_t k = 0; k < values.size(); ++k) {
    text += (k == 0 ? " (" : ", ") + Quoted(values[k]);
  }
  if (!values.empty()) {
    text += ')';
  }
  return text + "; each option stands once";
}

}  // namespace velmora
