// Measures the program against the floor program under an Xvfb of its own
// and prints one table (Markdown): start-up, peak memory, idle cost, press to
// port and write cost. Figures only: targets are printed as met or missed,
// and the exit status says only whether the measuring itself worked.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "proc_stats.h"
#include "recording/recording_file.h"
#include "x_server.h"

namespace bench {
namespace {

constexpr const char* kWindowName = "Velmora - XP";
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr int kWindowWidth = 305;
constexpr int kWindowHeight = 262;
// The floor writes nothing, so its presses give only its CPU and drawing.
constexpr int kFloorPresses = 50;

struct Options {
  std::string program, floor, recording, write_cost, work;
  int pairs = 10;
  int presses = 200;
  int idle_seconds = 10;
  int spacing_ms = 500;  // Qt's double-click interval is 400 ms
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: velmora_bench --program PATH --floor PATH --recording DIR "
               "--write-cost PATH --work DIR [--pairs N] [--presses N] [--idle SECONDS] "
               "[--spacing MS]\n");
  std::exit(2);
}

Options ParseOptions(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) {
      Usage();
    }
    const std::string value = argv[++i];
    if (name == "--program") {
      options.program = value;
    } else if (name == "--floor") {
      options.floor = value;
    } else if (name == "--recording") {
      options.recording = value;
    } else if (name == "--write-cost") {
      options.write_cost = value;
    } else if (name == "--work") {
      options.work = value;
    } else if (name == "--pairs") {
      options.pairs = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--presses") {
      options.presses = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--idle") {
      options.idle_seconds = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--spacing") {
      options.spacing_ms = std::max(1, std::atoi(value.c_str()));
    } else {
      Usage();
    }
  }
  if (options.program.empty() || options.floor.empty() || options.recording.empty() ||
      options.write_cost.empty() || options.work.empty()) {
    Usage();
  }
  return options;
}

// ---- figures ----

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) {
    return NAN;
  }
  std::sort(values.begin(), values.end());
  if (q == 0.5) {
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }
  // Nearest rank.
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double Median(const std::vector<double>& values) {
  return Quantile(values, 0.5);
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "12.3 [11.0–14.2]": median and the range.
std::string Spread(const std::vector<double>& values, const char* format = "%.1f") {
  if (values.empty()) {
    return "—";
  }
  return Format(format, Median(values)) + " [" + Format(format, Quantile(values, 0.0)) + "–" +
         Format(format, *std::max_element(values.begin(), values.end())) + "]";
}

// ---- the recording port library's file ----

using Write = portio::RecordedWrite;

std::vector<Write> ParseWrites(const std::string& text) {
  std::istringstream lines(text);
  return portio::ParseRecording(lines);
}

// ---- X ----

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

class XClient {
 public:
  explicit XClient(const std::string& display) {
    XSetErrorHandler(IgnoreXError);
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) {
      std::fprintf(stderr, "velmora_bench: cannot open display %s\n", display.c_str());
      std::exit(2);
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      std::fprintf(stderr, "velmora_bench: the X server has no XTest\n");
      std::exit(2);
    }
    damage_ok_ = XDamageQueryExtension(display_, &damage_event_, &error) != 0;
    root_ = XDefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    net_wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
    net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
    wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    wm_delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSync(display_, False);
  }
  ~XClient() { XCloseDisplay(display_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }
  bool damage_ok() const { return damage_ok_; }

  struct Mapped {
    Window window = 0;
    std::int64_t ns = 0;                   // when the harness read the MapNotify
    std::optional<std::int64_t> paint_ns;  // when it read the first damage after it
  };

  // The MapNotify of the child's window named kWindowName, or nothing when
  // the child ends or `timeout_ns` passes first. With `paint`, waits on for
  // the first drawing in that window: every new top-level window gets a
  // damage record as it is created, long before it maps.
  std::optional<Mapped> WaitMapped(pid_t pid, std::int64_t timeout_ns, bool paint = false) {
    const std::int64_t deadline = MonotonicNs() + timeout_ns;
    std::optional<Mapped> mapped;
    std::vector<Damage> damages;
    while (MonotonicNs() < deadline && !(mapped && (!paint || !damage_ok_ || mapped->paint_ns))) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        const std::int64_t now = MonotonicNs();
        if (event.type == CreateNotify && paint && damage_ok_) {
          damages.push_back(
              XDamageCreate(display_, event.xcreatewindow.window, XDamageReportNonEmpty));
        } else if (event.type == MapNotify && !mapped && IsChildWindow(event.xmap.window, pid)) {
          mapped = Mapped{event.xmap.window, now, std::nullopt};
        } else if (event.type == damage_event_ + XDamageNotify && mapped && !mapped->paint_ns &&
                   reinterpret_cast<const XDamageNotifyEvent&>(event).drawable == mapped->window) {
          mapped->paint_ns = now;
        }
      }
      if (!Running(pid)) {
        break;
      }
      pollfd ready{XConnectionNumber(display_), POLLIN, 0};
      poll(&ready, 1, 10);
    }
    for (const Damage damage : damages) {
      XDamageDestroy(display_, damage);
    }
    Drain();
    return mapped;
  }

  // Throws away whatever events have come.
  void Drain() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  // The close box: the window manager's request to close.
  void Close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wm_protocols_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(wm_delete_);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  bool IsChildWindow(Window window, pid_t pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool pid_matches = true;  // a client that sets no _NET_WM_PID is judged by name
    if (XGetWindowProperty(display_, window, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      if (count == 1 && format == 32) {
        long value = 0;
        std::memcpy(&value, data, sizeof value);
        pid_matches = value == pid;
      }
      XFree(data);
    }
    return pid_matches && Name(window) == kWindowName;
  }

  std::string Name(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display_, window, net_wm_name_, 0, 256, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 8) {
        name.assign(reinterpret_cast<const char*>(data), count);
      }
      XFree(data);
    }
    if (name.empty()) {
      char* fetched = nullptr;
      if (XFetchName(display_, window, &fetched) != 0 && fetched != nullptr) {
        name = fetched;
        XFree(fetched);
      }
    }
    return name;
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  bool damage_ok_ = false;
  int damage_event_ = 0;
  Atom net_wm_pid_ = None, net_wm_name_ = None, wm_protocols_ = None, wm_delete_ = None;
};

// ---- running the two programs ----

class Runner {
 public:
  Runner(const Options& options, const std::string& display)
      : options_(options), display_(display) {
    runtime_dir_ = options.work + "/runtime";
    mkdir(runtime_dir_.c_str(), 0700);
    log_ = options.work + "/programs.log";
  }

  // Starts `command` with the recording port library, writing to `record`.
  Child Start(const std::vector<std::string>& command, const std::string& record) const {
    unlink(record.c_str());
    std::vector<std::string> env = {
        "DISPLAY=" + display_,     "XDG_RUNTIME_DIR=" + runtime_dir_,
        "QT_QPA_PLATFORM=xcb",     "LD_LIBRARY_PATH=" + options_.recording,
        "PORTIO_RECORD=" + record,
    };
    for (const char* name : {"PATH", "HOME", "LANG"}) {
      if (const char* value = std::getenv(name)) {
        env.push_back(std::string(name) + "=" + value);
      }
    }
    return Spawn(command, env, log_);
  }

 private:
  const Options& options_;
  std::string display_, runtime_dir_, log_;
};

struct StartRun {
  std::optional<double> map_ms;    // nothing: no window was mapped
  std::optional<double> paint_ms;  // nothing: nothing drawn
  std::optional<double> write_ms;  // nothing: no start-up write
  bool write_before_map = false;
  double rss_mib = 0;
  bool window_size_ok = false;
};

constexpr std::int64_t kMapTimeout = 20 * kSecond;
constexpr std::int64_t kQuiet = 200 * kMs;
constexpr std::int64_t kQuietTimeout = 5 * kSecond;

bool HasSize(XClient& x, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(x.display(), window, &attributes) != 0 &&
         attributes.width == kWindowWidth && attributes.height == kWindowHeight;
}

StartRun MeasureStart(XClient& x, const Runner& runner, const std::vector<std::string>& command,
                      const std::string& record) {
  StartRun run;
  const Child child = runner.Start(command, record);
  const auto mapped = x.WaitMapped(child.pid, kMapTimeout, true);
  if (mapped) {
    run.map_ms = static_cast<double>(mapped->ns - child.start_ns) / kMs;
    if (mapped->paint_ns) {
      run.paint_ms = static_cast<double>(*mapped->paint_ns - child.start_ns) / kMs;
    }
    run.window_size_ok = HasSize(x, mapped->window);
    // Peak memory includes the first paint: close only once it is done.
    WaitQuiet(child.pid, kQuiet, kQuietTimeout);
    x.Close(mapped->window);
  }
  const Exit exit = WaitOrKill(child.pid, 5 * kSecond);
  run.rss_mib = static_cast<double>(exit.max_rss_kib) / 1024.0;
  const std::vector<Write> writes = portio::ReadRecording(record);
  if (!writes.empty()) {
    run.write_ms = static_cast<double>(writes.front().monotonic_ns - child.start_ns) / kMs;
    run.write_before_map = mapped && writes.front().monotonic_ns < mapped->ns;
  }
  x.Drain();
  return run;
}

struct Started {
  Child child;
  Window window = 0;
};

// Starts `path` and waits for its window and for it to go quiet.
std::optional<Started> StartWindow(XClient& x, const Runner& runner, const std::string& path,
                                   const std::string& record) {
  const Child child = runner.Start({path}, record);
  const auto mapped = x.WaitMapped(child.pid, kMapTimeout);
  if (!mapped) {
    WaitOrKill(child.pid, kSecond);
    return std::nullopt;
  }
  WaitQuiet(child.pid, kQuiet, kQuietTimeout);
  return Started{child, mapped->window};
}

void Stop(XClient& x, const Started& started) {
  x.Close(started.window);
  WaitOrKill(started.child.pid, 5 * kSecond);
  x.Drain();
}

struct Idle {
  bool measured = false;
  ProcStats delta;
};

Idle Difference(const std::optional<ProcStats>& before, const std::optional<ProcStats>& after) {
  Idle idle;
  if (before && after) {
    idle.measured = true;
    idle.delta.cpu_ticks = after->cpu_ticks - before->cpu_ticks;
    idle.delta.cpu_ns = after->cpu_ns - before->cpu_ns;
    idle.delta.voluntary = after->voluntary - before->voluntary;
    idle.delta.involuntary = after->involuntary - before->involuntary;
    idle.delta.threads = after->threads;
  }
  return idle;
}

// ---- press to port ----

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
    {40, 92, 2},   // Shape1(2), the left lamp
    {152, 92, 1},  // Shape1(1), the middle lamp
    {264, 92, 0},  // Shape1(0), the right lamp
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
double TakeDamage(XClient& x, Damage damage, XserverRegion parts) {
  XDamageSubtract(x.display(), damage, None, parts);
  int count = 0;
  XRectangle bounds{};
  XRectangle* rects = XFixesFetchRegionAndBounds(x.display(), parts, &count, &bounds);
  double area = 0;
  for (int i = 0; i < count; ++i) {
    area += static_cast<double>(rects[i].width) * rects[i].height;
  }
  if (rects != nullptr) {
    XFree(rects);
  }
  return area;
}

// Presses `count` times, `spacing_ms` apart. With `writes`, waits for the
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
      TakeDamage(x, damage, parts);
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
      const double area = TakeDamage(x, damage, parts);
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

// ---- write cost ----

struct WriteCost {
  bool measured = false;
  double through_ns = 0, direct_ns = 0;
};

WriteCost MeasureWriteCost(const Options& options) {
  WriteCost cost;
  const std::string command = options.write_cost + " 2>>" + options.work + "/write_cost.log";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return cost;
  }
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (std::sscanf(line, "write-cost through_ns=%lf direct_ns=%lf", &cost.through_ns,
                    &cost.direct_ns) == 2) {
      cost.measured = cost.through_ns > 0 && cost.direct_ns > 0;
    }
  }
  pclose(pipe);
  return cost;
}

// ---- the table ----

struct Row {
  std::string measure, program, floor, ratio, target, result;
};

std::string Verdict(bool met) {
  return met ? "pass" : "miss";
}

void PrintTable(const std::vector<Row>& rows) {
  const Row head{"measure", "program", "floor", "ratio", "target", "result"};
  std::printf("| %s | %s | %s | %s | %s | %s |\n", head.measure.c_str(), head.program.c_str(),
              head.floor.c_str(), head.ratio.c_str(), head.target.c_str(), head.result.c_str());
  std::printf("|---|---:|---:|---:|---|---|\n");
  for (const Row& row : rows) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", row.measure.c_str(), row.program.c_str(),
                row.floor.c_str(), row.ratio.c_str(), row.target.c_str(), row.result.c_str());
  }
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "unknown CPU";
}

// The first three fields of /proc/loadavg: how busy the machine was.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Session {
  const Options& options;
  XClient& x;
  const Runner& runner;
  std::string record, floor_record;
  std::vector<Row> rows;
  bool program_sized = true, floor_sized = true;  // 305 × 262 at every start
};

constexpr const char* kNone = "—";

void Collect(std::vector<double>& values, const std::optional<double>& value) {
  if (value) {
    values.push_back(*value);
  }
}

void StartUpRows(Session& s) {
  // Start-up, A B A B, after one discarded start of each to warm the caches.
  std::fprintf(stderr, "velmora_bench: start-up, %d pairs\n", s.options.pairs);
  const std::vector<std::string> program_command{s.options.program};
  const std::vector<std::string> floor_command{s.options.floor};
  const std::vector<std::string> caption_command{s.options.floor, "--caption"};
  for (const auto* command : {&program_command, &floor_command, &caption_command}) {
    MeasureStart(s.x, s.runner, *command, s.record);
  }
  std::vector<double> program_map, floor_map, pair_ratio, program_write, program_rss, floor_rss;
  std::vector<double> program_paint, floor_paint, paint_ratio, caption_map, caption_paint;
  int before_map = 0;
  for (int i = 0; i < s.options.pairs; ++i) {
    const StartRun a = MeasureStart(s.x, s.runner, program_command, s.record);
    const StartRun b = MeasureStart(s.x, s.runner, floor_command, s.floor_record);
    // Not part of the pair: the floor with one caption, to show what text costs.
    const StartRun c = MeasureStart(s.x, s.runner, caption_command, s.floor_record);
    Collect(caption_map, c.map_ms);
    Collect(caption_paint, c.paint_ms);
    Collect(program_map, a.map_ms);
    Collect(floor_map, b.map_ms);
    Collect(program_paint, a.paint_ms);
    Collect(floor_paint, b.paint_ms);
    Collect(program_write, a.write_ms);
    if (a.map_ms && b.map_ms) {
      pair_ratio.push_back(*a.map_ms / *b.map_ms);
    }
    if (a.paint_ms && b.paint_ms) {
      paint_ratio.push_back(*a.paint_ms / *b.paint_ms);
    }
    before_map += a.write_before_map ? 1 : 0;
    s.program_sized = s.program_sized && a.window_size_ok;
    s.floor_sized = s.floor_sized && b.window_size_ok;
    program_rss.push_back(a.rss_mib);
    floor_rss.push_back(b.rss_mib);
  }
  const std::string pairs = std::to_string(s.options.pairs);
  {
    Row row{"start-up to window mapped, ms: median [min–max], " + pairs + " pairs A B",
            program_map.empty() ? "no window" : Spread(program_map),
            Spread(floor_map),
            kNone,
            "≤ 1.5 × floor",
            kNone};
    if (!pair_ratio.empty()) {
      const double ratio = Median(pair_ratio);
      row.ratio = Format("%.3f", ratio) + " (median of pair ratios)";
      row.result = Verdict(ratio <= 1.5);
    }
    s.rows.push_back(row);
  }
  s.rows.push_back({"start-up to first drawing in the window, ms: median [min–max]",
                    program_paint.empty() ? "not seen" : Spread(program_paint),
                    floor_paint.empty() ? "not seen" : Spread(floor_paint),
                    paint_ratio.empty()
                        ? kNone
                        : Format("%.3f", Median(paint_ratio)) + " (median of pair ratios)",
                    kNone, kNone});
  s.rows.push_back({"reference, not a pair: the floor with one caption, to mapped, ms", kNone,
                    Spread(caption_map), kNone, kNone, kNone});
  s.rows.push_back({"reference, not a pair: the floor with one caption, to first drawing, ms",
                    kNone, Spread(caption_paint), kNone, kNone, kNone});
  s.rows.push_back({"start-up to start-up write, ms: median [min–max]",
                    program_write.empty() ? "no write" : Spread(program_write), kNone, kNone,
                    "before the window maps",
                    program_map.empty()
                        ? "no window"
                        : Verdict(before_map == s.options.pairs) + " (" +
                              std::to_string(before_map) + " of " + pairs + " runs)"});
  {
    const double ratio = Median(program_rss) / Median(floor_rss);
    s.rows.push_back({"peak RSS, MiB: median [min–max]", Spread(program_rss), Spread(floor_rss),
                      Format("%.3f", ratio), "≤ 1.25 × floor",
                      program_map.empty() ? "no window" : Verdict(ratio <= 1.25)});
  }
}

void IdleRows(Session& s) {
  // Idle: both windows open side by side, no input.
  std::fprintf(stderr, "velmora_bench: idle, %d s\n", s.options.idle_seconds);
  {
    const auto program = StartWindow(s.x, s.runner, s.options.program, s.record);
    const auto floor = StartWindow(s.x, s.runner, s.options.floor, s.floor_record);
    std::optional<ProcStats> program_before, floor_before;
    if (program) {
      program_before = ReadProcStats(program->child.pid);
    }
    if (floor) {
      floor_before = ReadProcStats(floor->child.pid);
    }
    SleepNs(s.options.idle_seconds * kSecond);
    const Idle program_idle =
        program ? Difference(program_before, ReadProcStats(program->child.pid)) : Idle{};
    const Idle floor_idle =
        floor ? Difference(floor_before, ReadProcStats(floor->child.pid)) : Idle{};
    const auto show = [](const Idle& idle, auto field) {
      return idle.measured ? std::to_string(field(idle.delta)) : std::string("no window");
    };
    const std::string span = std::to_string(s.options.idle_seconds) + " s";
    const auto ticks = [](const ProcStats& p) { return p.cpu_ticks; };
    const auto micros = [](const ProcStats& p) { return p.cpu_ns / 1000; };
    const auto voluntary = [](const ProcStats& p) { return p.voluntary; };
    const auto involuntary = [](const ProcStats& p) { return p.involuntary; };
    s.rows.push_back({"idle " + span + ": CPU, clock ticks", show(program_idle, ticks),
                      show(floor_idle, ticks), kNone, "0 ticks",
                      program_idle.measured ? Verdict(program_idle.delta.cpu_ticks == 0) : kNone});
    s.rows.push_back({"idle " + span + ": CPU run time, µs (all threads)",
                      show(program_idle, micros), show(floor_idle, micros), kNone, kNone, kNone});
    s.rows.push_back({"idle " + span + ": voluntary context switches (all threads)",
                      show(program_idle, voluntary), show(floor_idle, voluntary), kNone,
                      "0 (no wake-ups)",
                      program_idle.measured ? Verdict(program_idle.delta.voluntary == 0) : kNone});
    s.rows.push_back({"idle " + span + ": involuntary context switches",
                      show(program_idle, involuntary), show(floor_idle, involuntary), kNone, kNone,
                      kNone});
    if (program) {
      s.rows.push_back({"threads", std::to_string(program_idle.delta.threads),
                        floor ? std::to_string(floor_idle.delta.threads) : kNone, kNone, kNone,
                        kNone});
      Stop(s.x, *program);
    }
    if (floor) {
      Stop(s.x, *floor);
    }
  }
}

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

void WriteCostRows(Session& s) {
  std::fprintf(stderr, "velmora_bench: write cost (Google Benchmark)\n");
  const WriteCost cost = MeasureWriteCost(s.options);
  if (cost.measured) {
    const double ratio = cost.through_ns / cost.direct_ns;
    s.rows.push_back(
        {"write cost, ns a write: WriteOutput (program) vs direct PortOut + PortLastError (floor)",
         Format("%.1f", cost.through_ns), Format("%.1f", cost.direct_ns), Format("%.3f", ratio),
         "≤ 1.1 × direct", Verdict(ratio <= 1.1)});
  } else {
    s.rows.push_back({"write cost", "not measured", kNone, kNone, "≤ 1.1 × direct", kNone});
  }
}

int Run(const Options& options) {
  const std::string load_before = LoadAverage();
  std::fprintf(stderr, "velmora_bench: starting Xvfb\n");
  XServer server(options.work + "/xvfb.log");
  XClient x(server.display());
  Runner runner(options, server.display());
  Session session{
      options, x, runner, options.work + "/record.txt", options.work + "/floor-record.txt", {}};
  StartUpRows(session);
  IdleRows(session);
  PressRows(session);
  WriteCostRows(session);

  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf(
      "Machine: nproc %d, %s; load average %s before the run, %s after. Window size %s "
      "(program), %s (floor).\n\n",
      usable, CpuModel().c_str(), load_before.c_str(), LoadAverage().c_str(),
      session.program_sized ? "305×262" : "not 305×262",
      session.floor_sized ? "305×262" : "not 305×262");
  PrintTable(session.rows);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char* argv[]) {
  return bench::Run(bench::ParseOptions(argc, argv));
}
