/*
 * Starts and ends the programs of the pins measures. StartPins pairs the process with its window,
 * and StopPins needs that pair, as it closes the window first and then reaps the process.
 * Terminate serves a program without a window and goes by signal instead.
 */
#include "pins_programs.h"

#include <signal.h>

#include "clock.h"
#include "process.h"

namespace bench {

std::optional<Started> StartPins(XClient& x, const Runner& runner, const std::string& program,
                                 const std::string& library,
                                 const std::vector<std::string>& extra) {
  x.WatchFor(kPinsTitle, true);
  x.Drain();
  const Child child = runner.StartWith({program}, library, extra);
  const auto mapped = x.WaitMapped(child.pid, kMapTimeout, true);
  if (!mapped) {
    // There is no window to close, so the child gets one second to end by itself and is then
    // killed and reaped.
    WaitOrKill(child.pid, kSecond);
    return std::nullopt;
  }
  return Started{child, mapped->window};
}

void StopPins(XClient& x, const Started& started) {
  x.Close(started.window);
  WaitOrKill(started.child.pid, 3 * kSecond);
  x.Drain();
}

void Terminate(const Child& child) {
  kill(child.pid, SIGTERM);
  WaitOrKill(child.pid, kSecond);
}

}  // namespace bench
