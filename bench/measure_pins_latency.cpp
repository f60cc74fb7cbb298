// A status change to its pixels: the simulated port's ACK line flipped from
// outside, by a line appended to the library's file at a random moment (so
// at a random phase of the window's 10 ms reads), and timed from just
// before that write to the harness reading an XDamage report of the window
// after which its pixels (XGetImage of the damaged rectangle) differ from
// those before the change.
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "clock.h"
#include "pins_measures.h"
#include "pins_programs.h"
#include "simulated_port_file.h"
#include "statistics.h"
#include "window_pixels.h"
#include "x_client.h"

namespace bench {
namespace {

constexpr double kP99Target = 25;  // ms
constexpr std::int64_t kGiveUp = kSecond;
constexpr std::int64_t kAfterglow = 30 * kMs;  // drawing that follows the first, counted as its
constexpr int kShortestPauseUs = 20'000, kLongestPauseUs = 60'000;

struct Change {
  std::optional<std::int64_t> seen_ns;  // nothing: no different pixels within kGiveUp
  double drawn_px = 0;
};

class Watcher {
 public:
  Watcher(Display* display, Window window, int damage_event)
      : display_(display),
        window_(window),
        damage_event_(damage_event),
        damage_(XDamageCreate(display, window, XDamageReportNonEmpty)),
        parts_(XFixesCreateRegion(display, nullptr, 0)) {}
  ~Watcher() {
    XDamageDestroy(display_, damage_);
    XFixesDestroyRegion(display_, parts_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Forgets what was drawn so far.
  void Clear() {
    XSync(display_, False);
    Take(nullptr);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  // Waits for drawing until `until`; with `before`, until pixels differ
  // from it. Adds what was drawn to `change`.
  void Watch(std::int64_t until, const Pixels* before, Change& change) {
    while (MonotonicNs() < until) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != damage_event_ + XDamageNotify) {
          continue;
        }
        const std::int64_t now = MonotonicNs();
        XRectangle bounds{};
        change.drawn_px += Take(&bounds);
        if (before != nullptr && !change.seen_ns && bounds.width > 0) {
          const auto area =
              ReadPixels(display_, window_, bounds.x, bounds.y, bounds.width, bounds.height);
          if (area && Differs(*before, *area)) {
            change.seen_ns = now;
            return;
          }
        }
      }
      const std::int64_t left_ms = (until - MonotonicNs()) / kMs;
      pollfd ready{XConnectionNumber(display_), POLLIN, 0};
      poll(&ready, 1,
           static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(left_ms, 5))));
    }
  }

 private:
  // Subtracts the damage so far; its area, and its bounds in `bounds`.
  double Take(XRectangle* bounds) { return SubtractDamage(display_, damage_, parts_, bounds); }

  Display* display_;
  Window window_;
  int damage_event_;
  Damage damage_;
  XserverRegion parts_;
};

int DamageEvent(Display* display) {
  int event = 0, error = 0;
  XDamageQueryExtension(display, &event, &error);
  return event;
}

}  // namespace

void PinsLatencyRows(PinsSession& s) {
  std::fprintf(stderr, "velmora_pins_bench: status change to pixels, %d changes\n",
               s.options.changes);
  const std::string port = s.options.work + "/latency-port.txt";
  WriteSimulatedPort(port, kIdleStatus);
  const auto program = StartPins(s.x, s.runner, s.options.program, s.options.simulated,
                                 {"PORTIO_SIMULATED=" + port});
  const char* measure =
      "status change (ACK flipped in the simulated library's file) to its "
      "pixels, ms: p50 / p99 [max]";
  if (!program || !s.x.damage_ok()) {
    s.rows.push_back({measure, program ? "no XDamage" : "no window", kNone, kNone, "p99 ≤ 25 ms",
                      "not measured"});
    if (program) {
      StopPins(s.x, *program);
    }
    return;
  }
  std::vector<double> latencies, drawn;
  int unseen = 0, failed_reads = 0;
  {
    Watcher watcher(s.x.display(), program->window, DamageEvent(s.x.display()));
    std::mt19937 random(20261226);
    std::uniform_int_distribution<int> pause_us(kShortestPauseUs, kLongestPauseUs);
    unsigned status = kIdleStatus;
    SleepNs(500 * kMs);
    for (int i = 0; i < s.options.changes; ++i) {
      SleepNs(pause_us(random) * std::int64_t{1000});
      watcher.Clear();
      const auto before = ReadPixels(s.x.display(), program->window);
      if (!before) {
        ++failed_reads;
        continue;
      }
      status ^= kAckBit;
      Change change;
      const std::int64_t written = AppendStatus(port, status);
      watcher.Watch(written + kGiveUp, &*before, change);
      if (!change.seen_ns) {
        ++unseen;
        continue;
      }
      watcher.Watch(*change.seen_ns + kAfterglow, nullptr, change);
      latencies.push_back(static_cast<double>(*change.seen_ns - written) / kMs);
      drawn.push_back(change.drawn_px);
    }
  }
  StopPins(s.x, *program);

  Row row{measure + std::string(", ") + std::to_string(latencies.size()) + " changes",
          latencies.empty() ? "none seen"
                            : Format("%.2f", Median(latencies)) + " / " +
                                  Format("%.2f", Quantile(latencies, 0.99)) + " [" +
                                  Format("%.2f", Quantile(latencies, 1.0)) + "]",
          kNone,
          kNone,
          "p99 ≤ 25 ms",
          latencies.empty() ? Verdict(false) : Verdict(Quantile(latencies, 0.99) <= kP99Target)};
  s.rows.push_back(row);
  s.rows.push_back({"changes not on screen within 1 s", std::to_string(unseen), kNone, kNone, "0",
                    Verdict(unseen == 0)});
  if (failed_reads > 0) {
    s.rows.push_back({"changes left out: the window's pixels could not be read",
                      std::to_string(failed_reads), kNone, kNone, kNone, kNone});
  }
  s.rows.push_back({"drawn per change, px: median [min–max] (window " + s.window_size + ")",
                    drawn.empty() ? std::string("none") : Spread(drawn, "%.0f"), kNone, kNone,
                    kNone, kNone});
}

}  // namespace bench
