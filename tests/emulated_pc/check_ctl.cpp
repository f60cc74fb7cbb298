// velmoractl, the real program, on the port at 0x378: every data line set
// and read back, `get` against the status register as the root helper reads
// it, `watch` seeing QEMU's printer handshake after a strobe; and, through
// ppdev, velmoractl beside the window's channel layer, two sets of different
// lines at once, and a port another program holds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checks.h"
#include "child.h"
#include "guest_ports.h"
#include "guest_state.h"
#include "holder.h"
#include "machine.h"
#include "port_library.h"
#include "velmoractl_run.h"

namespace emulated_pc {
namespace {

// The status lines as pins, from the parallel port's register layout:
// BUSY's bit shows the pin turned round.
struct StatusBit {
  const char* name;
  int bit;
  bool inverted;
};
constexpr StatusBit kStatusBits[] = {
    {"ack", 6, false},    {"busy", 7, true},   {"paperout", 5, false},
    {"select", 4, false}, {"error", 3, false},
};
constexpr int kStatusBusy = 0x80;  // set: the printer is not busy (pin 11 low)
constexpr int kStatusAck = 0x40;

Levels StatusLevels(int status) {
  Levels levels;
  for (const StatusBit& line : kStatusBits) {
    const int bit = (status >> line.bit) & 1;
    levels[line.name] = line.inverted ? 1 - bit : bit;
  }
  return levels;
}

bool Strobe() {
  return RunCapture({(OwnFolder() / "emulated_pc_peek").string(), "--strobe", Hex(kLpt1)})
      .has_value();
}

// A walking one: each command sets the next data line high and the one
// before it low, so that every line goes high and low once, in each of the
// ways a level is written; after each, `get` of all eight and the register
// show just that line high.
void CheckDataLines(Report& report, const Ctl& ctl) {
  constexpr const char* kHigh[] = {"1", "high", "on"};
  constexpr const char* kLow[] = {"0", "low", "off"};
  Faults faults;
  if (const Ran cleared = ctl("set", {"data=0x00"}); cleared.status != 0) {
    faults.Add("set data=0x00: " + Said(cleared));
  }
  for (int n = 0; n <= 8; ++n) {
    std::vector<std::string> words;
    if (n > 0) {
      words.push_back(kDataLines[static_cast<std::size_t>(n - 1)] + "=" + kLow[n % 3]);
    }
    if (n < 8) {
      words.push_back(kDataLines[static_cast<std::size_t>(n)] + "=" + kHigh[n % 3]);
    }
    std::string asked;
    for (const auto& word : words) {
      AppendListed(asked, word, " ");
    }
    const int data = n < 8 ? 1 << n : 0;
    const Ran set = ctl("set", words);
    const Ran got = ctl("get", kDataLines);
    const auto register_now = PeekOne(kLpt1);
    const auto levels = ParseGet(got.out);
    const Levels expected = DataLevels(data);
    if (set.status != 0 || !set.out.empty() || !set.err.empty()) {
      faults.Add("set " + asked + ": " + Said(set));
    }
    if (got.status != 0 || !levels || *levels != expected) {
      faults.Add("after set " + asked + " get says " + Said(got) + ", expected " + Shown(expected));
    }
    if (register_now != data) {
      faults.Add("after set " + asked + " 0x378 holds " + Peeked(register_now) + ", expected " +
                 Byte(data));
    }
  }
  report.Check("every-data-line-set-and-read", faults.None(),
               faults.Text("d0..d7 each set high and then low (1/high/on, 0/low/off), each "
                           "state read back by get and in the register"));
}

// The status lines as `get` prints them and as the root helper reads the
// register. At rest (BUSY's bit set) a read does not step QEMU's handshake,
// so the helper's reads before and after frame get's; after a strobe each
// read steps it, and two gets in a row see the first two of its states.
void CheckStatus(Report& report, const Ctl& ctl, const Ctl& by_default) {
  const Ran mixed = ctl("set", {"data=0xA5"});  // the data lines not all alike
  const auto rest = PeekOne(kLpt1 + 1);
  const auto data = PeekOne(kLpt1);
  const Ran got = by_default("get", {});
  const auto after = PeekOne(kLpt1 + 1);
  std::string detail = "0x379 holds " + Peeked(rest) + " then " + Peeked(after) + ", 0x378 " +
                       Peeked(data) + "; get says " + Said(got);
  bool ok = mixed.status == 0 && rest && data == 0xA5 && after == rest &&
            (*rest & kStatusBusy) != 0 && got.status == 0;
  if (ok) {
    // All thirteen in pin order: d0..d7 (pins 2-9), then the status lines.
    const Levels status = StatusLevels(*rest);
    std::string expected;
    for (int n = 0; n < 8; ++n) {
      AppendListed(expected, "d" + std::to_string(n) + "=" + std::to_string((*data >> n) & 1), " ");
    }
    for (const StatusBit& line : kStatusBits) {
      AppendListed(expected, std::string(line.name) + "=" + std::to_string(status.at(line.name)),
                   " ");
    }
    ok = got.out == expected + "\n";
    detail += ok ? "" : "; expected \"" + expected + "\"";
  }
  report.Check("get-equals-status-register", ok, detail);

  // The handshake's first two states: busy high with ack high, then with
  // ack low. A get that read the status twice would see the second first.
  const bool strobed = rest && Strobe();
  const Ran first = ctl("get", {"ack", "busy"});
  const Ran second = ctl("get", {"ack", "busy"});
  const auto settled = PeekOne(kLpt1 + 1);
  const int start = rest ? *rest & ~kStatusBusy : 0;
  const auto ack_busy = [](int status) {
    const Levels all = StatusLevels(status);
    return Levels{{"ack", all.at("ack")}, {"busy", all.at("busy")}};
  };
  const Levels want_first = ack_busy(start);
  const Levels want_second = ack_busy(start & ~kStatusAck);
  const auto got_first = ParseGet(first.out);
  const auto got_second = ParseGet(second.out);
  report.Check("get-reads-status-once",
               strobed && first.status == 0 && second.status == 0 && got_first == want_first &&
                   got_second == want_second && first.out == "ack=1 busy=1\n" && settled == rest,
               std::string(strobed ? "strobed" : "could NOT strobe") +
                   "; get ack busy: " + Said(first) + ", then " + Said(second) + " (expected " +
                   Shown(want_first) + ", then " + Shown(want_second) + "); 0x379 afterwards " +
                   Peeked(settled) + ", at rest " + Peeked(rest));
}

// The system call a process sleeps in, from /proc/PID/syscall.
std::string SyscallOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string word;
  in >> word;
  return word;
}

// watch, started before a strobe: QEMU clears BUSY on the strobe and then,
// read by read, clears ACK and sets ACK and BUSY again. All thirteen lines
// are watched; the four changes are the only ones.
void CheckWatch(Report& report, const Ctl& ctl) {
  // Reads 50 ms apart: QEMU steps its handshake read by read, not by time,
  // and a program that sleeps between reads is seen waiting even where the
  // sanitizers make each read slow.
  Child watch(ctl.Args("watch", {"--count", "4", "--interval", "50"}));
  // Waiting for the next read (poll, 7, on its timer and its signals) means
  // it has its starting state.
  constexpr const char* kPoll = "7";
  bool waiting = false;
  for (int i = 0; i < 4000 && !waiting; ++i) {
    waiting = SyscallOf(watch.pid()) == kPoll;
    if (!waiting) {
      usleep(5000);
    }
  }
  const double before = MonotonicSeconds();
  const bool strobed = Strobe();
  const Ran ran = watch.Wait(10000);
  const double after = MonotonicSeconds();

  const std::regex line_form(R"(^(\d+\.\d{9}) ([a-z0-9]+)=([01])$)");
  std::vector<std::pair<double, std::string>> changes;
  Faults faults;
  std::istringstream lines(ran.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, line_form)) {
      faults.Add("not SECONDS.NANOSECONDS LINE=VALUE: \"" + line + "\"");
      continue;
    }
    changes.emplace_back(std::stod(m[1].str()), m[2].str() + "=" + m[3].str());
  }
  const std::vector<std::string> expected = {"busy=1", "ack=0", "ack=1", "busy=0"};
  std::vector<std::string> seen;
  for (const auto& change : changes) {
    seen.push_back(change.second);
  }
  if (seen != expected) {
    faults.Add("changes seen: " + std::to_string(seen.size()) +
               ", expected busy=1, ack=0, then ack=1 and busy=0");
  }
  if (changes.size() == 4) {
    if (!(changes[0].first < changes[1].first && changes[1].first < changes[2].first &&
          changes[2].first == changes[3].first)) {
      faults.Add("times not rising read by read, or ack=1 and busy=0 not from one read");
    }
    if (changes[0].first < before || changes[3].first > after) {
      faults.Add("times outside the strobe's " + std::to_string(before) + " to " +
                 std::to_string(after) + " on the monotonic clock");
    }
  }
  if (ran.status != 0) {
    faults.Add("exit " + std::to_string(ran.status));
  }
  if (!strobed) {
    faults.Add("could not strobe");
  }
  std::string shown = ran.out;
  std::replace(shown.begin(), shown.end(), '\n', '|');
  report.Check(
      "watch-sees-handshake", faults.None(),
      faults.Text(std::string(waiting ? "" : "(not seen waiting) ") + "watch printed: " + shown) +
          (faults.None() ? "" : "; " + Said(ran)));
}

constexpr int kAtOnceRuns = 8;

// The window's channel layer writing 0x378 over and over while velmoractl
// sets d6 and clears it again: neither ever finds the port busy.
void CheckBesideWindow(Report& report, const Ctl& ctl) {
  std::atomic<bool> stop = false;
  std::atomic<int> writes = 0;
  std::string window_error;
  channel::PortOutput window;
  const velmora::Status started = window.StartUp();
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      const velmora::Status written = window.WriteOutput(i % 8);
      if (!written) {
        window_error = written.error();
        return;
      }
      ++writes;
      // Leaves the one CPU to velmoractl now and then.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Faults faults;
  int ctl_ok = 0;
  int writes_during = 0;
  for (int i = 0; i < kAtOnceRuns; ++i) {
    const int at_start = writes;
    const Ran set = ctl("set", {i % 2 == 0 ? "d6=1" : "d6=0"});
    if (set.status == 0 && set.err.empty()) {
      ++ctl_ok;
    } else {
      faults.Add("velmoractl set: " + Said(set));
    }
    if (writes > at_start) {
      ++writes_during;
    }
  }
  stop = true;
  writer.join();
  if (!started) {
    faults.Add("the window's start-up failed: " + started.error());
  }
  if (!window_error.empty()) {
    faults.Add("the window's write failed: " + window_error);
  }
  if (writes_during == 0) {
    faults.Add("the window wrote nothing while velmoractl ran");
  }
  // Both ways still work afterwards.
  const velmora::Status last = window.WriteOutput(5);
  const auto register_now = PeekOne(kLpt1);
  if (!last || register_now != 5) {
    faults.Add("the window's last write of 05: " +
               (last ? "0x378 holds " + Peeked(register_now) : last.error()));
  }
  report.Check("beside-window-no-busy", faults.None(),
               faults.Text(std::to_string(ctl_ok) + " of " + std::to_string(kAtOnceRuns) +
                           " velmoractl sets and " + std::to_string(writes) +
                           " window writes succeeded; the window wrote during " +
                           std::to_string(writes_during) + " of the sets"));
}

constexpr int kTogetherRounds = 24;

// Two velmoractl sets of d3 and d4 started together, round after round, in
// every combination of levels; the other lines keep 0x81. This process
// reads the register back after each round through the library (cheaper
// than the root helper), and the root helper confirms the last.
void CheckTwoSets(Report& report, const Ctl& ctl) {
  Faults faults;
  const PortLibrary library;
  if (library.read == nullptr || library.last_error == nullptr) {
    report.Check("two-sets-lose-no-bit", false, "cannot load libportio.so: " + library.Error());
    return;
  }
  constexpr int kKept = 0x81;
  if (const Ran base = ctl("set", {"data=0x81"}); base.status != 0) {
    faults.Add("set data=0x81: " + Said(base));
  }
  for (int round = 0; round < kTogetherRounds; ++round) {
    const int d3 = round % 2;
    const int d4 = (round / 2) % 2;
    Gate gate;
    Child a(ctl.Args("set", {"d3=" + std::to_string(d3)}), &gate);
    Child b(ctl.Args("set", {"d4=" + std::to_string(d4)}), &gate);
    gate.Open();
    const Ran ran_a = a.Wait();
    const Ran ran_b = b.Wait();
    const int want = kKept | (d3 << 3) | (d4 << 4);
    const unsigned char read = library.read(kLpt1);
    const char* error = library.last_error();
    const std::optional<int> now = error == nullptr ? std::optional<int>(read) : std::nullopt;
    if (error != nullptr) {
      faults.Add(std::string("PortRead(0x378): ") + error);
    }
    if (ran_a.status != 0 || ran_b.status != 0 || now != want) {
      faults.Add("round " + std::to_string(round) + ": d3=" + std::to_string(d3) + " " +
                 Said(ran_a) + ", d4=" + std::to_string(d4) + " " + Said(ran_b) + "; 0x378 holds " +
                 Peeked(now) + ", expected " + Byte(want));
    }
  }
  const int last =
      kKept | (((kTogetherRounds - 1) % 2) << 3) | (((kTogetherRounds - 1) / 2 % 2) << 4);
  if (const auto peeked = PeekOne(kLpt1); peeked != last) {
    faults.Add("at the end 0x378 holds " + Peeked(peeked) + ", expected " + Byte(last));
  }
  report.Check("two-sets-lose-no-bit", faults.None(),
               faults.Text(std::to_string(kTogetherRounds) +
                           " rounds of d3 and d4 set together, each with both bits as set and "
                           "the other lines kept"));
}

constexpr double kHoldSeconds = 3.0;
constexpr double kRefusedWithinMs = 1000.0;

// A program that keeps the port 3 s: velmoractl fails at once, names it,
// and writes nothing. "At once" is counted beyond what a run that finds the
// port free takes, which on a slow emulated machine is a good part of that.
void CheckHeld(Report& report, const Ctl& ctl, int number) {
  const Ran free_run = ctl("get", {"d0"});
  const auto before = PeekOne(kLpt1);
  const double start = MonotonicSeconds();
  Holder holder(kLpt1);
  const bool held = !holder.WaitHeld().empty();
  const std::string name = ActiveOn(number);
  const Ran set = ctl("set", {"data=0x3C"});
  const std::string still = ActiveOn(number);
  const auto during = PeekOne(kLpt1);
  const double left = kHoldSeconds - (MonotonicSeconds() - start);
  if (left > 0) {
    usleep(static_cast<useconds_t>(left * 1e6));
  }
  const bool ended = holder.Release();
  const std::string afterwards = ActiveOn(number);
  const Ran again = ctl("set", {"data=0x3C"});
  const auto at_end = PeekOne(kLpt1);

  const bool named = held && name != "none" && set.err.find(name) != std::string::npos &&
                     set.err.find("busy") != std::string::npos;
  const double waited_ms = set.ms - free_run.ms;
  report.Check("held-port-refused-at-once",
               held && free_run.status == 0 && set.status == 1 && waited_ms < kRefusedWithinMs &&
                   named && still == name && before && during == before,
               std::string(held ? "held by " + name : "the holder did NOT hold") + " for " +
                   std::to_string(kHoldSeconds) + " s; velmoractl set data=0x3C after " +
                   std::to_string(static_cast<int>(set.ms)) + " ms (a get on the free port " +
                   std::to_string(static_cast<int>(free_run.ms)) + " ms): " + Said(set) +
                   "; 0x378 held " + Peeked(before) + ", then " + Peeked(during) +
                   ", the holder still " + still);
  report.Check("after-holder-set-works",
               ended && afterwards == "none" && again.status == 0 && at_end == 0x3C,
               std::string(ended ? "holder ended" : "holder did NOT end") + ", devices/active " +
                   afterwards + "; then set data=0x3C: " + Said(again) + ", 0x378 holds " +
                   Peeked(at_end));
}

}  // namespace

int RunCtl(bool through_ppdev) {
  Report report(through_ppdev ? "ctl-lp-user" : "ctl-root-direct");
  if (through_ppdev) {
    CheckOrdinaryUser(report);
  }
  const auto number = ParportAt(kLpt1);
  if (!report.Check(through_ppdev ? "port-is-parport" : "no-kernel-port",
                    number.has_value() == through_ppdev,
                    number ? "0x378 is parport" + std::to_string(*number)
                           : "the kernel has no port at 0x378")) {
    return report.ExitCode();
  }
  // Through ppdev by the kernel's name of the port, directly by address;
  // the first get without -p, on lpt1.
  const Ctl ctl(through_ppdev ? "/dev/parport" + std::to_string(*number) : "0x378");
  const Ctl by_default("");
  const auto timed = [](const char* what, auto&& check) {
    const double start = MonotonicSeconds();
    check();
    std::printf("TIME %s %.2f s\n", what, MonotonicSeconds() - start);
    std::fflush(stdout);
  };
  timed("data", [&] { CheckDataLines(report, ctl); });
  timed("status", [&] { CheckStatus(report, ctl, by_default); });
  timed("watch", [&] { CheckWatch(report, ctl); });
  if (through_ppdev) {
    timed("beside", [&] { CheckBesideWindow(report, ctl); });
    timed("two", [&] { CheckTwoSets(report, ctl); });
    timed("held", [&] { CheckHeld(report, ctl, *number); });
  }
  return report.ExitCode();
}

}  // namespace emulated_pc
