// velmoractl watch: each change of the lines asked, with its time.
#include "tool.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "pulse.h"

namespace ctl {

int RunWatch(const channel::PortLibrary& library, std::uint16_t base, const Command& command) {
  const velmora::Result<Waiter> waiter = Waiter::Make();
  if (!waiter) {
    return PortFailed(waiter.error());
  }
  // Each line once, in pin order.
  std::vector<const Line*> lines;
  for (const Line& line : kLines) {
    if (std::find(command.lines.begin(), command.lines.end(), &line) != command.lines.end()) {
      lines.push_back(&line);
    }
  }
  const bool data = AnyLineIn(lines, Register::Data);
  const bool status = AnyLineIn(lines, Register::Status);
  velmora::Result<Registers> before = ReadRegisters(library, base, data, status);
  if (!before) {
    return PortFailed(before.error());
  }
  const long long interval = static_cast<long long>(command.interval_ms) * 1000000LL;
  std::uint64_t changes = 0;
  // Reads at fixed times, so that the interval does not grow by the work;
  // after a stall (a suspended machine) from the read on.
  timespec next = Now();
  for (;;) {
    next = Plus(next, interval);
    if (NsUntil(next) < -interval) {
      next = Plus(Now(), interval);
    }
    if (!waiter->About(next)) {
      return 0;
    }
    const timespec when = Now();
    const velmora::Result<Registers> now = ReadRegisters(library, base, data, status);
    if (!now) {
      return PortFailed(now.error());
    }
    std::string text;
    for (const Line* line : lines) {
      const int level = LevelOf(*line, now->ByteOf(line->reg));
      if (level == LevelOf(*line, before->ByteOf(line->reg))) {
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

}  // namespace ctl
