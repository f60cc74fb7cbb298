// The pins window beside velmoractl on the port at 0x378, as the ordinary
// user in lp through ppdev: a `velmoractl set` shows in the window's levels
// within a few of its reads, a press on a data pin's circle flips that line
// alone (velmoractl's `get` and the register show it, with the lines
// velmoractl set before kept), and neither the window's start nor its close
// writes the port.
//
// The guest has no display server: this program shows the same PinsWindow
// velmora-pins shows, on the real libportio.so, on Qt's offscreen platform,
// and presses with QTest where the connector draws the pin. It drives the
// event loop itself, one round per read interval, so that "within a few
// reads" counts reads and not time.
//
// The built velmora-pins is started too, offscreen as well, which it allows
// where QT_QPA_PLATFORM is set: that it opens the port and, reading it,
// writes nothing. Offscreen it cannot be pressed, and it ends by a kill.
//
// Usage (as the user in lp): emulated_pc_pins
#include <signal.h>
#include <sys/wait.h>
#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "check_report.h"
#include "child.h"
#include "guest_ports.h"
#include "guest_state.h"
#include "machine.h"
#include "pins_window.h"
#include "port_library.h"
#include "port_lines.h"
#include "velmoractl_run.h"

namespace emulated_pc {
namespace {

// The data register as the window shows it; nullopt while a line is unknown.
std::optional<int> WindowData(pins::PinsWindow& window) {
  int data = 0;
  for (int line = 0; line < pins::PortWatch::kLineCount; ++line) {
    const channel::Line& which = channel::kLines[static_cast<std::size_t>(line)];
    const pins::Level level = window.watch().LevelOf(line);
    if (level == pins::Level::Unknown) {
      return std::nullopt;
    }
    if (which.reg == channel::Register::Data && level == pins::Level::High) {
      data |= 1 << which.bit;
    }
  }
  return data;
}

// Round 0 looks without running the event loop; each further round sleeps
// a whole read interval, so that the read timer is due, and then runs the
// loop once. The round in which `seen` first holds, nullopt past `most`.
template <typename Seen>
std::optional<int> RoundsUntil(Seen seen, int most) {
  for (int round = 0; round <= most; ++round) {
    if (round > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pins::PortWatch::kReadIntervalMs));
      QCoreApplication::processEvents();
    }
    if (seen()) {
      return round;
    }
  }
  return std::nullopt;
}

// The rounds a shown window may take to see a change: its next read comes
// in the first round; the rest is slack, still no time limit.
constexpr int kFewRounds = 3;
// For the first read after show(), which waits for the window to be exposed.
constexpr int kStartRounds = 300;

std::string WindowSays(pins::PinsWindow& window) {
  std::string text = "the window shows " + Peeked(WindowData(window));
  if (!window.watch().failure().isEmpty()) {
    text += " and says \"" + window.watch().failure().toStdString() + "\"";
  }
  return text;
}

// velmoractl's `get` of d0..d7 and the register, against `expected`.
void CheckBoth(Faults& faults, const Ctl& ctl, const std::string& when, int expected) {
  const Ran got = ctl("get", kDataLines);
  const auto levels = ParseGet(got.out);
  if (got.status != 0 || !levels || *levels != DataLevels(expected)) {
    faults.Add(when + ": get says " + Said(got) + ", expected " + Shown(DataLevels(expected)));
  }
  if (const auto now = PeekOne(kLpt1); now != expected) {
    faults.Add(when + ": 0x378 holds " + Peeked(now) + ", expected " + Byte(expected));
  }
}

// Whether process `pid` has `node` open.
bool HasOpen(pid_t pid, const std::string& node) {
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
    if (std::filesystem::read_symlink(fd.path(), ec) == node) {
      return true;
    }
  }
  return false;
}

// The built program, started on the port with a pattern in it: once it has
// the port's device open it reads every 10 ms; a dozen intervals later the
// pattern is still there and the program still runs.
void CheckBuiltProgram(Report& report, const Ctl& ctl, int number) {
  const std::string node = "/dev/parport" + std::to_string(number);
  const Ran before = ctl("set", {"data=0x5A"});
  Child pins({(OwnFolder() / "velmora-pins").string(), "-p", node});
  bool opened = false;
  for (int i = 0; i < 400 && !opened; ++i) {  // its start is slow in the sanitizer build
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    opened = HasOpen(pins.pid(), node);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(12 * pins::PortWatch::kReadIntervalMs));
  const auto after = PeekOne(kLpt1);
  int status = 0;
  const bool running = pins.pid() > 0 && waitpid(pins.pid(), &status, WNOHANG) == 0;
  const Ran ended = pins.Wait(0);  // killed: offscreen, nothing closes it
  report.Check("built-program-writes-nothing",
               before.status == 0 && opened && running && after == 0x5A,
               "velmoractl set data=0x5A (" + Said(before) + "); velmora-pins -p " + node +
                   (opened ? " opened it" : " never opened it") +
                   (running ? " and ran on" : " and ended: " + Said(ended)) +
                   "; 0x378 then holds " + Peeked(after));
}

struct Press {
  int line;      // d0..d7
  int expected;  // 0x378 afterwards
  const char* why;
};
// From 0x89 (d0 and d7 set before the window started, d3 while it ran).
constexpr Press kPresses[] = {
    {5, 0xA9, "a low line set high"},
    {3, 0xA1, "the line velmoractl set while the window ran"},
    {0, 0xA0, "a line velmoractl set before the window started"},
    {5, 0x80, "the window's own line back"},
};

int Run() {
  Report report("pins-lp-user");
  CheckOrdinaryUser(report);
  const auto number = ParportAt(kLpt1);
  if (!report.Check("port-is-parport", number.has_value(),
                    number ? "0x378 is parport" + std::to_string(*number)
                           : "the kernel has no port at 0x378")) {
    return report.ExitCode();
  }
  const Ctl ctl("/dev/parport" + std::to_string(*number));
  auto loaded = channel::PortLibrary::Load();
  if (!report.Check("library-loads", static_cast<bool>(loaded),
                    loaded ? "libportio.so loaded by its run path" : loaded.error())) {
    return report.ExitCode();
  }

  CheckBuiltProgram(report, ctl, *number);

  // Start: the window finds the lines velmoractl set, and leaves them.
  const Ran before = ctl("set", {"data=0x81"});
  const auto at_start = PeekOne(kLpt1);
  auto window =
      std::make_unique<pins::PinsWindow>(**loaded, kLpt1, "parport" + std::to_string(*number));
  window->show();
  const auto first = RoundsUntil([&] { return WindowData(*window).has_value(); }, kStartRounds);
  const auto after_start = PeekOne(kLpt1);
  report.Check(
      "start-writes-nothing",
      before.status == 0 && at_start == 0x81 && WindowData(*window) == 0x81 && after_start == 0x81,
      "velmoractl set data=0x81 (" + Said(before) + "), 0x378 " + Peeked(at_start) + "; shown, " +
          WindowSays(*window) +
          (first ? " after " + std::to_string(*first) + " rounds" : " (never known)") +
          "; 0x378 then holds " + Peeked(after_start));

  // velmoractl beside it: the window's next read shows the line.
  const Ran set = ctl("set", {"d3=1"});
  const auto rounds = RoundsUntil([&] { return WindowData(*window) == 0x89; }, kFewRounds);
  report.Check("ctl-set-shows-in-window", set.status == 0 && rounds.has_value(),
               "velmoractl set d3=1 (" + Said(set) + "); " + WindowSays(*window) +
                   (rounds ? " in read round " + std::to_string(*rounds)
                           : " after " + std::to_string(kFewRounds) + " rounds, expected 89"));

  // A press on a data pin's circle: that line alone flips, as velmoractl
  // and the register see it.
  Faults faults;
  for (const Press& press : kPresses) {
    const int pin = channel::kLines[static_cast<std::size_t>(press.line)].pin;
    const std::string when = "pin " + std::to_string(pin) + " (d" + std::to_string(press.line) +
                             ", " + press.why + ") pressed";
    const QPoint centre = window->connector().PinRect(pin).center().toPoint();
    QTest::mouseClick(&window->connector(), Qt::LeftButton, Qt::NoModifier, centre);
    if (const auto shown = WindowData(*window); shown != press.expected) {
      faults.Add(when + ": the window shows " + Peeked(shown) + ", expected " +
                 Byte(press.expected));
    }
    CheckBoth(faults, ctl, when, press.expected);
  }
  report.Check("press-shows-in-get", faults.None(),
               faults.Text("d5, d3, d0, d5 pressed on their pins: each flipped alone from 89 "
                           "through A9, A1, A0 to 80, as get and 0x378 show"));

  // Close with a line the window has not read yet: it writes none of its
  // own copy back, nor anything else.
  const Ran stale = ctl("set", {"d1=1"});
  window->close();
  window.reset();
  QCoreApplication::processEvents();
  Faults closed;
  if (stale.status != 0) {
    closed.Add("velmoractl set d1=1: " + Said(stale));
  }
  CheckBoth(closed, ctl, "after the close", 0x82);
  if (const std::string active = ActiveOn(*number); active != "none") {
    closed.Add("parport" + std::to_string(*number) + " held by " + active + " after the close");
  }
  report.Check("close-writes-nothing", closed.None(),
               closed.Text("velmoractl set d1=1 just before the close, unread by the window; "
                           "after it 0x378 and get show 82 and nobody holds the port"));
  return report.ExitCode();
}

}  // namespace
}  // namespace emulated_pc

int main(int argc, char** argv) {
  if (argc != 1) {
    std::fputs("usage: emulated_pc_pins\n", stderr);
    return 2;
  }
  // No display server in the guest.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return emulated_pc::Run();
}
