// velmoractl set: the data lines changed, for good or for a time.
#include "tool.h"

#include "pulse.h"

namespace ctl {

int RunSet(const channel::PortLibrary& library, std::uint16_t base, const Command& command) {
  if (!command.for_ms) {
    const velmora::Result<std::uint8_t> written = Change(library, base, command.change);
    return written ? 0 : PortFailed(written.error());
  }
  const velmora::Result<Waiter> waiter = Waiter::Make();
  if (!waiter) {
    return PortFailed(waiter.error());
  }
  const velmora::Result<PulseEnd> pulse =
      Pulse(library, base, command.change, *command.for_ms, *waiter);
  if (!pulse) {
    return PortFailed(pulse.error());
  }
  return *pulse == PulseEnd::Interrupted ? kInterrupted : 0;
}

}  // namespace ctl
