// Press to port: XTest presses on the lamps and beside them, each timed
// against the recording library's record of the write it causes; the same
// presses on the floor for its CPU and drawing.
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"
#include "measures.h"
#include "proc_stats.h"
#include "recording/recording_file.h"
#include "statistics.h"

namespace bench {
namespace {

// The floor writes nothing, so its presses give only its CPU and drawing.
constexpr int kFloorPresses = 50;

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
  int wrong_byte = 0;  // a byte other than the lamps' state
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

// Pixels of the window drawn since the last call.
// write of each press and times it; without (the floor), only counts CPU and
// what is drawn.
PressResults MeasurePresses(XClient& x, const Runner& runner, const std::string& path,
                            const std::string& record, int count, int spacing_ms, bool writes) {
  PressResults results;
  const auto started = StartWindow(x, runner, path, record);
  if (!started) {
    return results;
  }
  Display* display = x.display();
  int left = 0, top = 0;
  Window child_window = 0;
  XTranslateCoordinates(display, started->window, x.root(), 0, 0, &left, &top, &child_window);
  RecordFollower follower(record);
  follower.Next(0);  // the start-up write
  Damage damage = 0;
  XserverRegion parts = 0;
  if (x.damage_ok()) {
    damage = XDamageCreate(display, started->window, XDamageReportNonEmpty);
    parts = XFixesCreateRegion(display, nullptr, 0);
  }
  results.measured = !writes || follower.ok();
  const std::int64_t spacing = spacing_ms * kMs;
  const auto before = ReadProcStats(started->child.pid);
  int lamps = 0;
  std::int64_t next_press = MonotonicNs() + 100 * kMs;
  for (int i = 0; results.measured && i < count; ++i) {
    const Place& place = kPlaces[i % std::size(kPlaces)];
    XTestFakeMotionEvent(display, -1, left + place.x, top + place.y, CurrentTime);
    XFlush(display);
    SleepNs(next_press - MonotonicNs());
    if (damage != 0) {
      XSync(display, False);
      x.TakeDamage(damage, parts);
    }
    x.Drain();

    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    const std::int64_t pressed = MonotonicNs();
    XFlush(display);
    next_press = pressed + spacing;

    if (writes) {
      const std::vector<Write> written = follower.Next(kSecond);
      if (place.bit >= 0) {
        lamps ^= 1 << place.bit;
      }
      if (written.empty()) {
        ++results.missing;
      } else {
        const double latency = static_cast<double>(written.front().monotonic_ns - pressed) / kMs;
        results.latency_ms.push_back(latency);
        if (latency >= 1.0) {
          std::fprintf(stderr, "velmora_bench: press %d at (%d, %d): %.3f ms to the port\n", i,
                       place.x, place.y, latency);
        }
        results.extra += static_cast<int>(written.size()) - 1;
        if (written.front().byte != lamps || written.front().address != 888) {
          ++results.wrong_byte;
        }
      }
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    if (damage != 0) {
      // What the press and release drew, once the program has gone quiet.
      WaitQuiet(started->child.pid, 50 * kMs,
                std::max<std::int64_t>(next_press - MonotonicNs() - 60 * kMs, 0));
      XSync(display, False);
      const double area = x.TakeDamage(damage, parts);
      (place.bit >= 0 ? results.lamp_repaint_px : results.free_repaint_px).push_back(area);
    }
  }
  const auto after = ReadProcStats(started->child.pid);
  if (before && after) {
    results.cpu_us_per_press = static_cast<double>(after->cpu_ns - before->cpu_ns) / 1000.0 / count;
  }
  if (damage != 0) {
    XFixesDestroyRegion(display, parts);
    XDamageDestroy(display, damage);
  }
  Stop(x, *started);
  return results;
}

}  // namespace

void PressRows(Session& s) {
  std::fprintf(stderr, "velmora_bench: press to port, %d presses %d ms apart\n", s.options.presses,
               s.options.spacing_ms);
  const PressResults presses = MeasurePresses(s.x, s.runner, s.options.program, s.record,
                                              s.options.presses, s.options.spacing_ms, true);
  const int floor_count = std::min(s.options.presses, kFloorPresses);
  std::fprintf(stderr, "velmora_bench: the same presses on the floor, %d\n", floor_count);
  const PressResults floor_presses = MeasurePresses(s.x, s.runner, s.options.floor, s.floor_record,
                                                    floor_count, s.options.spacing_ms, false);
  if (!presses.measured) {
    s.rows.push_back({"press to port", "no window", kNone, kNone, "p99 < 1 ms", kNone});
  } else {
    const std::string n = std::to_string(presses.latency_ms.size());
    s.rows.push_back({"press to port, ms: median (" + n + " presses)",
                      Format("%.3f", Median(presses.latency_ms)), kNone, kNone, kNone, kNone});
    const double p99 = Quantile(presses.latency_ms, 0.99);
    s.rows.push_back(
        {"press to port, ms: p99 [max]",
         Format("%.3f", p99) + " [" + Format("%.3f", Quantile(presses.latency_ms, 1.0)) + "]",
         kNone, kNone, "< 1 ms", presses.latency_ms.empty() ? "no writes" : Verdict(p99 < 1.0)});
    const std::string floor_n = std::to_string(floor_count);
    s.rows.push_back(
        {"CPU per press (press, release, pointer move), µs: program " + n + ", floor " + floor_n,
         Format("%.0f", presses.cpu_us_per_press),
         floor_presses.measured ? Format("%.0f", floor_presses.cpu_us_per_press) : kNone,
         floor_presses.measured
             ? Format("%.2f", presses.cpu_us_per_press / floor_presses.cpu_us_per_press)
             : kNone,
         kNone, kNone});
    const double window_px = double{kWindowWidth} * kWindowHeight;
    const auto drawn = [&](const char* what, const std::vector<double>& program,
                           const std::vector<double>& floor) {
      if (program.empty()) {
        return;
      }
      const double median = Median(program);
      s.rows.push_back({std::string("drawn per press ") + what + ", px: median (window " +
                            Format("%.0f", window_px) + ")",
                        Format("%.0f", median),
                        floor.empty() ? kNone : Format("%.0f", Median(floor)),
                        Format("%.3f", median / window_px) + " of window", kNone, kNone});
    };
    drawn("on a lamp", presses.lamp_repaint_px, floor_presses.lamp_repaint_px);
    drawn("beside the lamps", presses.free_repaint_px, floor_presses.free_repaint_px);
    s.rows.push_back(
        {"presses without a write / extra writes / wrong byte",
         std::to_string(presses.missing) + " / " + std::to_string(presses.extra) + " / " +
             std::to_string(presses.wrong_byte),
         kNone, kNone, "0 / 0 / 0",
         Verdict(presses.missing == 0 && presses.extra == 0 && presses.wrong_byte == 0)});
  }
}

}  // namespace bench
