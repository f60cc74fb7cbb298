// velmoractl get: the lines asked, from one read of each register.
#include "tool.h"

#include <cstdio>
#include <string>

namespace ctl {

int RunGet(const channel::PortLibrary& library, std::uint16_t base, const Command& command) {
  const velmora::Result<Registers> registers =
      ReadRegisters(library, base, AnyLineIn(command.lines, Register::Data),
                    AnyLineIn(command.lines, Register::Status));
  if (!registers) {
    return PortFailed(registers.error());
  }
  std::string text;
  if (command.json) {
    text = "{\"port\": \"" + HexAddress(base) + "\", \"lines\": {";
    bool first = true;
    for (const Line* line : command.lines) {
      text += std::string(first ? "" : ", ") + "\"" + std::string(line->name) +
              "\": " + std::to_string(LevelOf(*line, registers->ByteOf(line->reg)));
      first = false;
    }
    text += "}}\n";
  } else {
    for (const Line* line : command.lines) {
      text += std::string(text.empty() ? "" : " ") + std::string(line->name) + "=" +
              std::to_string(LevelOf(*line, registers->ByteOf(line->reg)));
    }
    text += '\n';
  }
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kPortFailed;
}

}  // namespace ctl
