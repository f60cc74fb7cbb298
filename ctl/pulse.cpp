#include "pulse.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "tool.h"

namespace ctl {

namespace {

sigset_t EndingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

velmora::Error CannotWait(const char* call) {
  return velmora::Error{std::string("Cannot set up the wait (") + call +
                        "): " + std::strerror(errno) + "."};
}

}  // namespace

velmora::Result<Waiter> Waiter::Make() {
  const sigset_t signals = EndingSignals();
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
    return CannotWait("sigprocmask");
  }
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd < 0) {
    return CannotWait("signalfd");
  }
  const int timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer_fd < 0) {
    velmora::Error error = CannotWait("timerfd_create");
    ::close(signal_fd);
    return error;
  }
  return Waiter(signal_fd, timer_fd);
}

Waiter::Waiter(Waiter&& other) noexcept : signals_(other.signals_), timer_(other.timer_) {
  other.signals_ = -1;
  other.timer_ = -1;
}

Waiter::~Waiter() {
  if (signals_ >= 0) {
    ::close(signals_);
  }
  if (timer_ >= 0) {
    ::close(timer_);
  }
}

bool Waiter::Until(const timespec& deadline) const {
  // Where the timer or poll fails (neither does for a valid deadline): the
  // same sleep, only deaf to the signals.
  const auto sleep = [](const timespec& end) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
    }
    return true;
  };
  // A deadline of 0 would disarm the timer: one already past is 1 ns.
  itimerspec at{};
  at.it_value = deadline.tv_sec > 0 || deadline.tv_nsec > 0 ? deadline : timespec{0, 1};
  if (timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
    return sleep(at.it_value);
  }
  pollfd fds[2] = {{signals_, POLLIN, 0}, {timer_, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;  // another signal's handler ran: wait on for the rest
      }
      return sleep(at.it_value);
    }
    if ((fds[0].revents & POLLIN) != 0) {
      return false;
    }
    std::uint64_t expirations = 0;
    if (::read(timer_, &expirations, sizeof expirations) < 0) {
      continue;  // not expired after all: wait on
    }
    return true;
  }
}

bool Waiter::About(const timespec& deadline) const {
  pollfd ending{signals_, POLLIN, 0};
  for (;;) {
    const long long left = std::max(NsUntil(deadline), 0LL);
    const timespec timeout{static_cast<time_t>(left / 1000000000LL),
                           static_cast<long>(left % 1000000000LL)};
    const int ready = ::ppoll(&ending, 1, &timeout, nullptr);
    if (ready == 0) {
      return true;
    }
    if (ready > 0 && (ending.revents & POLLIN) != 0) {
      return false;
    }
    if (ready > 0 || errno != EINTR) {
      // Neither happens with a valid signalfd: the same wait by the timer.
      return Until(deadline);
    }
    // Another signal's handler ran: wait on for the rest.
  }
}

velmora::Result<std::uint8_t> Change(const channel::PortLibrary& library, std::uint16_t base,
                                     DataChange change) {
  if (library.HasChange()) {
    return library.Change(base, change.clear, change.set);
  }
  std::uint8_t now = 0;
  if (static_cast<std::uint8_t>(change.clear | change.set) != 0xFF) {
    const velmora::Result<std::uint8_t> read = library.Read(base);
    if (!read) {
      return read;
    }
    now = *read;
  }
  const auto value = static_cast<std::uint8_t>((now & ~change.clear) | change.set);
  if (const velmora::Status written = library.Out(base, value); !written) {
    return velmora::Error{written.error()};
  }
  return value;
}

DataChange PutBack(DataChange change, std::uint8_t earlier, std::uint8_t written) {
  // A line the change named but found at its level already was not changed:
  // another program may set it meanwhile, and it keeps what that one set.
  const auto mask = static_cast<std::uint8_t>((change.clear | change.set) & (earlier ^ written));
  return DataChange{static_cast<std::uint8_t>(mask & ~earlier),
                    static_cast<std::uint8_t>(mask & earlier)};
}

velmora::Result<PulseEnd> Pulse(const channel::PortLibrary& library, std::uint16_t base,
                                DataChange change, long long ms, const Waiter& waiter) {
  const velmora::Result<std::uint8_t> read = library.Read(base);
  if (!read) {
    return velmora::Error{read.error()};
  }
  const velmora::Result<std::uint8_t> written = Change(library, base, change);
  if (!written) {
    return velmora::Error{written.error()};
  }
  const bool slept = waiter.Until(Plus(Now(), ms * 1000000LL));
  if (const velmora::Result<std::uint8_t> back =
          Change(library, base, PutBack(change, *read, *written));
      !back) {
    return velmora::Error{back.error()};
  }
  return slept ? PulseEnd::Done : PulseEnd::Interrupted;
}

}  // namespace ctl
