// Press to port: XTest presses on the lamps and beside them, each timed
// against the recording library's record of the write it causes, in the
// program and, side by side in the same run, in the floor that writes at
// each press through the same library; with the CPU and drawing of each.
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "measures.h"
#include "proc_stats.h"
#include "recording/recording_file.h"
#include "statistics.h"

namespace bench {
namespace {

// Where the press floor's window goes, clear of the program's, which
// centres itself on the 1024 × 768 screen.
constexpr int kFloorLeft = 16;
constexpr int kFloorTop = 16;

using Write = portio::RecordedWrite;

std::vector<Write> ParseWrites(const std::string& text) {
  std::istringstream lines(text);
  return portio::ParseRecording(lines);
}

struct PressResults {
  bool measured = false;
  std::vector<double> latency_ms;
  std::vector<double> lamp_repaint_px, free_repaint_px;
  int missing = 0;     // presses with no write within the bound
  int extra = 0;       // writes beyond one a press
  int wrong_byte = 0;  // a byte other than the lamps' state (the program only)
  double cpu_us_per_press = 0;
};

// Where the harness presses, in pixels of the client area (twips / 15), and
// the lamp bit each place toggles (-1: free surface between the lamps).
struct Place {
  int x, y, bit;
};
constexpr Place kPlaces[] = {
    {40, 92, 2},   // lamps(2), the left lamp
    {152, 92, 1},  // lamps(1), the middle lamp
    {264, 92, 0},  // lamps(0), the right lamp
    {96, 92, -1},  // between the left and middle lamps
};

class RecordFollower {
 public:
  explicit RecordFollower(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 && notify_ >= 0) {
      inotify_add_watch(notify_, path.c_str(), IN_MODIFY);
    }
  }
  ~RecordFollower() {
    if (fd_ >= 0) {
      close(fd_);
    }
    if (notify_ >= 0) {
      close(notify_);
    }
  }
  RecordFollower(const RecordFollower&) = delete;
  RecordFollower& operator=(const RecordFollower&) = delete;

  bool ok() const { return fd_ >= 0 && notify_ >= 0; }

  // Whole lines appended since the last call, waiting at most `timeout_ns`
  // for the first.
  std::vector<Write> Next(std::int64_t timeout_ns) {
    const std::int64_t deadline = MonotonicNs() + timeout_ns;
    while (true) {
      ReadMore();
      const std::size_t end = pending_.rfind('\n');
      if (end != std::string::npos) {
        std::vector<Write> writes = ParseWrites(pending_.substr(0, end + 1));
        pending_.erase(0, end + 1);
        return writes;
      }
      const std::int64_t left = deadline - MonotonicNs();
      if (left <= 0) {
        return {};
      }
      pollfd ready{notify_, POLLIN, 0};
      poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left / kMs + 1, 100)));
      char events[4096];
      while (read(notify_, events, sizeof events) > 0) {
      }
    }
  }

 private:
  void ReadMore() {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int fd_ = -1;
  int notify_ = -1;
  std::string pending_;
};

// One window pressed: its process, where it lies, its record and damage.
struct Pressed {
  Pressed(Started s, const std::string& record) : started(s), follower(record) {}
  Started started;
  int left = 0, top = 0;
  RecordFollower follower;
  Damage damage = 0;
  XserverRegion parts = 0;
  int lamps = 0;
  bool checks_byte = false;
  std::optional<ProcStats> before;
  PressResults results;
};

// One press and its release at `place` in `p`'s window at `at`; times the
// write it causes.
void PressOnce(XClient& x, Pressed& p, const Place& place, int i, std::int64_t at,
               std::int64_t quiet_until) {
  Display* display = x.display();
  XTestFakeMotionEvent(display, -1, p.left + place.x, p.top + place.y, CurrentTime);
  XFlush(display);
  SleepNs(at - MonotonicNs());
  if (p.damage != 0) {
    XSync(display, False);
    x.TakeDamage(p.damage, p.parts);
  }
  x.Drain();

  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  const std::int64_t pressed = MonotonicNs();
  XFlush(display);

  const std::vector<Write> written = p.follower.Next(kSecond);
  if (place.bit >= 0) {
    p.lamps ^= 1 << place.bit;
  }
  if (written.empty()) {
    ++p.results.missing;
  } else {
    const double latency = static_cast<double>(written.front().monotonic_ns - pressed) / kMs;
    p.results.latency_ms.push_back(latency);
    if (latency >= 1.0) {
      std::fprintf(stderr, "velmora_bench: %s press %d at (%d, %d): %.3f ms to the port\n",
                   p.checks_byte ? "program" : "floor", i, place.x, place.y, latency);
    }
    p.results.extra += static_cast<int>(written.size()) - 1;
    if (p.checks_byte && (written.front().byte != p.lamps || written.front().address != 888)) {
      ++p.results.wrong_byte;
    }
  }
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  if (p.damage != 0) {
    // What the press and release drew, once the program has gone quiet.
    WaitQuiet(p.started.child.pid, 50 * kMs,
              std::max<std::int64_t>(quiet_until - MonotonicNs() - 60 * kMs, 0));
    XSync(display, False);
    const double area = x.TakeDamage(p.damage, p.parts);
    (place.bit >= 0 ? p.results.lamp_repaint_px : p.results.free_repaint_px).push_back(area);
  }
}

// The program and the press floor open side by side; `count` presses in
// each, in turn, the two windows' order swapped every other turn, so that a
// busy moment of the machine weighs on both alike. Each window gets a press
// every `spacing_ms`.
std::pair<PressResults, PressResults> MeasurePresses(Session& s, int count, int spacing_ms) {
  std::pair<PressResults, PressResults> out;
  const auto program = StartWindow(s.x, s.runner, s.options.program, s.record);
  const auto floor = StartWindow(
      s.x, s.runner, std::vector<std::string>{s.options.floor, "--press"}, s.floor_record);
  if (!program || !floor) {
    if (program) {
      Stop(s.x, *program);
    }
    if (floor) {
      Stop(s.x, *floor);
    }
    return out;
  }
  Display* display = s.x.display();
  XMoveWindow(display, floor->window, kFloorLeft, kFloorTop);
  // The keyboard focus stays in the program's window, as when it is pressed
  // alone (the press floor never takes it): else it would follow the pointer
  // from window to window, and the program would redraw its focused control
  // at every turn.
  XSetInputFocus(display, program->window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  WaitQuiet(program->child.pid, kQuiet, kQuietTimeout);
  WaitQuiet(floor->child.pid, kQuiet, kQuietTimeout);
  std::array<Pressed, 2> windows{Pressed(*program, s.record), Pressed(*floor, s.floor_record)};
  windows[0].checks_byte = true;
  bool ok = true;
  for (Pressed& p : windows) {
    Window child_window = 0;
    XTranslateCoordinates(display, p.started.window, s.x.root(), 0, 0, &p.left, &p.top,
                          &child_window);
    p.follower.Next(0);  // the start-up write
    if (s.x.damage_ok()) {
      p.damage = XDamageCreate(display, p.started.window, XDamageReportNonEmpty);
      p.parts = XFixesCreateRegion(display, nullptr, 0);
    }
    ok = ok && p.follower.ok();
    p.before = ReadProcStats(p.started.child.pid);
  }
  const std::int64_t slot = spacing_ms * kMs / 2;
  std::int64_t next_press = MonotonicNs() + 100 * kMs;
  for (int i = 0; ok && i < count; ++i) {
    const Place& place = kPlaces[i % std::size(kPlaces)];
    for (int turn = 0; turn < 2; ++turn) {
      Pressed& p = windows[static_cast<std::size_t>((turn + i) % 2)];
      PressOnce(s.x, p, place, i, next_press, next_press + slot);
      next_press += slot;
    }
  }
  for (Pressed& p : windows) {
    const auto after = ReadProcStats(p.started.child.pid);
    p.results.measured = ok;
    if (p.before && after) {
      p.results.cpu_us_per_press =
          static_cast<double>(after->cpu_ns - p.before->cpu_ns) / 1000.0 / count;
    }
    if (p.damage != 0) {
      XFixesDestroyRegion(display, p.parts);
      XDamageDestroy(display, p.damage);
    }
    Stop(s.x, p.started);
  }
  out = {windows[0].results, windows[1].results};
  return out;
}

}  // namespace

void PressRows(Session& s) {
  std::fprintf(stderr,
               "velmora_bench: press to port, %d presses %d ms apart in the program and in the "
               "press floor, in turn\n",
               s.options.presses, s.options.spacing_ms);
  const auto [presses, floor_presses] = MeasurePresses(s, s.options.presses, s.options.spacing_ms);
  if (!presses.measured) {
    s.rows.push_back({"press to port", "no window", kNone, kNone, "p99 < 1 ms", kNone});
    return;
  }
  const std::string n = std::to_string(presses.latency_ms.size());
  const std::string floor_n = std::to_string(floor_presses.latency_ms.size());
  const bool both = !presses.latency_ms.empty() && !floor_presses.latency_ms.empty();
  const double median = Median(presses.latency_ms);
  const double floor_median =
      floor_presses.latency_ms.empty() ? 0 : Median(floor_presses.latency_ms);
  s.rows.push_back(
      {"press to port, ms: median (program " + n + " presses, floor " + floor_n + ", in turn)",
       Format("%.3f", median),
       floor_presses.latency_ms.empty() ? kNone : Format("%.3f", floor_median),
       both ? Format("%.3f", median / floor_median) : kNone, "≤ 1.05 × floor",
       both ? Verdict(median <= 1.05 * floor_median) : "no writes"});
  const double p99 = Quantile(presses.latency_ms, 0.99);
  const auto tail = [](const std::vector<double>& latencies) {
    return Format("%.3f", Quantile(latencies, 0.99)) + " [" +
           Format("%.3f", Quantile(latencies, 1.0)) + "]";
  };
  s.rows.push_back({"press to port, ms: p99 [max]", tail(presses.latency_ms),
                    floor_presses.latency_ms.empty() ? kNone : tail(floor_presses.latency_ms),
                    both ? Format("%.3f", p99 / Quantile(floor_presses.latency_ms, 0.99)) : kNone,
                    "< 1 ms", presses.latency_ms.empty() ? "no writes" : Verdict(p99 < 1.0)});
  s.rows.push_back(
      {"CPU per press (press, release, pointer move), µs: " + std::to_string(s.options.presses) +
           " presses each",
       Format("%.0f", presses.cpu_us_per_press), Format("%.0f", floor_presses.cpu_us_per_press),
       floor_presses.cpu_us_per_press > 0
           ? Format("%.2f", presses.cpu_us_per_press / floor_presses.cpu_us_per_press)
           : kNone,
       kNone, kNone});
  const double window_px = double{kWindowWidth} * kWindowHeight;
  const auto drawn = [&](const char* what, const std::vector<double>& program,
                         const std::vector<double>& floor) {
    if (program.empty()) {
      return;
    }
    const double program_median = Median(program);
    s.rows.push_back({std::string("drawn per press ") + what + ", px: median (window " +
                          Format("%.0f", window_px) + ")",
                      Format("%.0f", program_median),
                      floor.empty() ? kNone : Format("%.0f", Median(floor)),
                      Format("%.3f", program_median / window_px) + " of window", kNone, kNone});
  };
  drawn("on a lamp", presses.lamp_repaint_px, floor_presses.lamp_repaint_px);
  drawn("beside the lamps", presses.free_repaint_px, floor_presses.free_repaint_px);
  s.rows.push_back(
      {"presses without a write / extra writes / wrong byte",
       std::to_string(presses.missing) + " / " + std::to_string(presses.extra) + " / " +
           std::to_string(presses.wrong_byte),
       std::to_string(floor_presses.missing) + " / " + std::to_string(floor_presses.extra) + " / —",
       kNone, "0 / 0 / 0",
       Verdict(presses.missing == 0 && presses.extra == 0 && presses.wrong_byte == 0)});
}

}  // namespace bench
