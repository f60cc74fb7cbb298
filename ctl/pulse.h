// velmoractl's waits and its timed set: one rule for how long a wait lasts,
// what ends it early and which lines a pulse puts back.
#pragma once

#include <time.h>

#include <cstdint>

#include "lines.h"
#include "port_library.h"
#include "result.h"

namespace ctl {

// Waits to absolute times on the monotonic clock, ended at once by SIGINT or
// SIGTERM. While it lives both signals are blocked and read from a signalfd,
// so that one that comes at any moment, even just before a wait begins, ends
// that wait; the deadline is a timerfd, which the kernel fires with no timer
// slack. The signals stay blocked afterwards: one that came is then dropped
// at exit instead of ending the program before it has put its lines back.
class Waiter {
 public:
  static velmora::Result<Waiter> Make();
  Waiter(Waiter&& other) noexcept;
  Waiter& operator=(Waiter&&) = delete;
  Waiter(const Waiter&) = delete;
  ~Waiter();

  // Sleeps until `deadline` (CLOCK_MONOTONIC); false when SIGINT or SIGTERM
  // came first, or had come since the last wait. Three system calls: arming
  // the timer, the poll and reading the timer.
  bool Until(const timespec& deadline) const;

  // The same, but woken within the kernel's timer slack (50 us unless the
  // thread set its own) after `deadline`, as any sleep is: one system call,
  // a poll of the signalfd alone, timed out at the deadline. For waits that
  // recur at a short interval, where the timer's two calls cost more than
  // the slack is worth.
  bool About(const timespec& deadline) const;

 private:
  Waiter(int signals, int timer) : signals_(signals), timer_(timer) {}
  int signals_;
  int timer_;
};

// Changes the data register as `change` says, by PortChange, or by PortRead
// and PortOut with a library that lacks it (or PortOut alone for a whole byte).
velmora::Result<std::uint8_t> Change(const channel::PortLibrary& library, std::uint16_t base,
                                     DataChange change);

// The change that puts the lines that `change` named and changed (from the
// byte `earlier` to the byte `written`) back to their levels in `earlier`,
// and leaves every other line as it is then.
DataChange PutBack(DataChange change, std::uint8_t earlier, std::uint8_t written);

enum class PulseEnd { Done, Interrupted };

// A timed set: reads the data register, makes `change`, waits `ms`
// milliseconds from that write, then puts back the lines it changed to their
// earlier levels, at once where a signal ends the wait. Without a read there
// is no earlier level to go back to: then nothing is written.
velmora::Result<PulseEnd> Pulse(const channel::PortLibrary& library, std::uint16_t base,
                                DataChange change, long long ms, const Waiter& waiter);

}  // namespace ctl
