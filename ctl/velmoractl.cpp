// velmoractl: every line of a parallel port from the shell, through the same
// port library as the window, looked up by name in the same way.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "command_line.h"
#include "config_file.h"
#include "lines.h"
#include "message.h"
#include "port_library.h"
#include "pulse.h"
#include "secure_start.h"

namespace {

constexpr std::string_view kProgram = "velmoractl";
constexpr int kPortFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kInterrupted = 130;

int PortFailed(const std::string& sentence) {
  config::SayLine(stderr, kProgram, sentence);
  return kPortFailed;
}

std::string HexAddress(std::uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%X", unsigned{address});
  return text;
}

// The bytes of both registers, read once each where a line asks for it.
struct Registers {
  std::uint8_t data = 0;
  std::uint8_t status = 0;
  std::uint8_t ByteOf(ctl::Register reg) const {
    return reg == ctl::Register::Data ? data : status;
  }
};

velmora::Result<Registers> ReadRegisters(const channel::PortLibrary& library, std::uint16_t base,
                                         bool data, bool status) {
  Registers registers;
  if (status) {
    const velmora::Result<std::uint8_t> value =
        library.Read(ctl::AddressOf(ctl::Register::Status, base));
    if (!value) {
      return velmora::Error{value.error()};
    }
    registers.status = *value;
  }
  if (data) {
    const velmora::Result<std::uint8_t> value =
        library.Read(ctl::AddressOf(ctl::Register::Data, base));
    if (!value) {
      return velmora::Error{value.error()};
    }
    registers.data = *value;
  }
  return registers;
}

bool AnyLineIn(const std::vector<const ctl::Line*>& lines, ctl::Register reg) {
  for (const ctl::Line* line : lines) {
    if (line->reg == reg) {
      return true;
    }
  }
  return false;
}

int Get(const channel::PortLibrary& library, std::uint16_t base, const ctl::Command& command) {
  const velmora::Result<Registers> registers =
      ReadRegisters(library, base, AnyLineIn(command.lines, ctl::Register::Data),
                    AnyLineIn(command.lines, ctl::Register::Status));
  if (!registers) {
    return PortFailed(registers.error());
  }
  std::string text;
  if (command.json) {
    text = "{\"port\": \"" + HexAddress(base) + "\", \"lines\": {";
    std::vector<const ctl::Line*> shown;
    for (const ctl::Line* line : command.lines) {
      if (std::find(shown.begin(), shown.end(), line) != shown.end()) {
        continue;  // a JSON object names each member once
      }
      text += std::string(shown.empty() ? "" : ", ") + "\"" + std::string(line->name) +
              "\": " + std::to_string(ctl::LevelOf(*line, registers->ByteOf(line->reg)));
      shown.push_back(line);
    }
    text += "}}\n";
  } else {
    for (const ctl::Line* line : command.lines) {
      text += std::string(text.empty() ? "" : " ") + std::string(line->name) + "=" +
              std::to_string(ctl::LevelOf(*line, registers->ByteOf(line->reg)));
    }
    text += '\n';
  }
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kPortFailed;
}

int Set(const channel::PortLibrary& library, std::uint16_t base, const ctl::Command& command) {
  if (!command.for_ms) {
    const velmora::Result<std::uint8_t> written = ctl::Change(library, base, command.change);
    return written ? 0 : PortFailed(written.error());
  }
  const velmora::Result<ctl::Waiter> waiter = ctl::Waiter::Make();
  if (!waiter) {
    return PortFailed(waiter.error());
  }
  const velmora::Result<ctl::PulseEnd> pulse =
      ctl::Pulse(library, base, command.change, *command.for_ms, *waiter);
  if (!pulse) {
    return PortFailed(pulse.error());
  }
  return *pulse == ctl::PulseEnd::Interrupted ? kInterrupted : 0;
}

int Watch(const channel::PortLibrary& library, std::uint16_t base, const ctl::Command& command) {
  const velmora::Result<ctl::Waiter> waiter = ctl::Waiter::Make();
  if (!waiter) {
    return PortFailed(waiter.error());
  }
  // Each line once, in pin order.
  std::vector<const ctl::Line*> lines;
  for (const ctl::Line& line : ctl::kLines) {
    if (std::find(command.lines.begin(), command.lines.end(), &line) != command.lines.end()) {
      lines.push_back(&line);
    }
  }
  const bool data = AnyLineIn(lines, ctl::Register::Data);
  const bool status = AnyLineIn(lines, ctl::Register::Status);
  velmora::Result<Registers> before = ReadRegisters(library, base, data, status);
  if (!before) {
    return PortFailed(before.error());
  }
  const long long interval = static_cast<long long>(command.interval_ms) * 1000000LL;
  std::uint64_t changes = 0;
  // Reads at fixed times, so that the interval does not grow by the work;
  // after a stall (a suspended machine) from the read on.
  timespec next = ctl::Now();
  for (;;) {
    next = ctl::Plus(next, interval);
    if (ctl::NsUntil(next) < -interval) {
      next = ctl::Plus(ctl::Now(), interval);
    }
    if (!waiter->Until(next)) {
      return 0;
    }
    const timespec when = ctl::Now();
    const velmora::Result<Registers> now = ReadRegisters(library, base, data, status);
    if (!now) {
      return PortFailed(now.error());
    }
    std::string text;
    for (const ctl::Line* line : lines) {
      const int level = ctl::LevelOf(*line, now->ByteOf(line->reg));
      if (level == ctl::LevelOf(*line, before->ByteOf(line->reg))) {
        continue;
      }
      char time[40];
      std::snprintf(time, sizeof time, "%lld.%09ld", static_cast<long long>(when.tv_sec),
                    when.tv_nsec);
      if (command.json) {
        text += std::string("{\"time\": ") + time + ", \"line\": \"" + std::string(line->name) +
                "\", \"value\": " + std::to_string(level) + "}\n";
      } else {
        text +=
            std::string(time) + " " + std::string(line->name) + "=" + std::to_string(level) + "\n";
      }
      if (command.count && ++changes == *command.count) {
        break;
      }
    }
    if (!text.empty()) {
      std::fputs(text.c_str(), stdout);
      if (std::fflush(stdout) != 0) {
        return kPortFailed;
      }
    }
    if (command.count && changes == *command.count) {
      return 0;
    }
    before = now;
  }
}

}  // namespace

int main(int argc, char** argv) {
  app::RefuseSecureExecution("velmoractl");
  const velmora::Result<ctl::Command> parsed =
      ctl::ParseCommandLine(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  if (!parsed) {
    config::SayLine(stderr, kProgram, parsed.error());
    return kBadUsage;
  }
  const ctl::Command& command = *parsed;
  if (command.verb == ctl::Verb::Help) {
    std::fputs(ctl::HelpText().c_str(), stdout);
    return 0;
  }
  if (command.verb == ctl::Verb::Version) {
    std::printf("velmoractl %s\n", VELMORA_VERSION);
    return 0;
  }

  velmora::Result<std::unique_ptr<channel::PortLibrary>> loaded = channel::PortLibrary::Load();
  if (!loaded) {
    return PortFailed(loaded.error());
  }
  const channel::PortLibrary& library = **loaded;
  const config::KernelBasesLookup kernel_bases =
      config::CachedLookup([&library] { return library.Bases(); });

  if (command.verb == ctl::Verb::List) {
    const velmora::Result<channel::BaseAddresses> addresses =
        config::ConfiguredAddresses(kernel_bases);
    if (!addresses) {
      config::SayLine(stderr, kProgram, addresses.error());
      return kBadUsage;
    }
    std::fputs(channel::ListedPorts(library.Report(*addresses)).c_str(), stdout);
    return 0;
  }

  const velmora::Result<std::uint16_t> base =
      ctl::ResolvePort(command.port, kernel_bases,
                       [&kernel_bases] { return config::ConfiguredAddresses(kernel_bases); });
  if (!base) {
    config::SayLine(stderr, kProgram, base.error());
    return kBadUsage;
  }
  switch (command.verb) {
    case ctl::Verb::Get:
      return Get(library, *base, command);
    case ctl::Verb::Set:
      return Set(library, *base, command);
    case ctl::Verb::Watch:
      return Watch(library, *base, command);
    default:
      return kBadUsage;
  }
}
