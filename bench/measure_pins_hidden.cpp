// Reads while unmapped: the pins window with the recording port library,
// which appends every read to the file of PORTIO_READS with its time. The
// reads while shown, then the window iconified (as ICCCM has it; the
// harness's X server has no window manager, so the harness does the
// manager's work) and the reads until it is shown again, and how soon after
// that it reads again. And that it wrote nothing from its start to its close.
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "pins_measures.h"
#include "pins_programs.h"
#include "recording/recording_file.h"
#include "statistics.h"

namespace bench {
namespace {

constexpr std::int64_t kShown = 2 * kSecond;
constexpr std::int64_t kInterval = 10 * kMs;  // the window's reads

int ReadsBetween(const std::vector<portio::RecordedWrite>& reads, std::int64_t from,
                 std::int64_t to) {
  int count = 0;
  for (const auto& read : reads) {
    count += read.monotonic_ns >= from && read.monotonic_ns < to ? 1 : 0;
  }
  return count;
}

std::optional<std::int64_t> FirstReadFrom(const std::vector<portio::RecordedWrite>& reads,
                                          std::int64_t from) {
  for (const auto& read : reads) {
    if (read.monotonic_ns >= from) {
      return read.monotonic_ns;
    }
  }
  return std::nullopt;
}

}  // namespace

void PinsHiddenRows(PinsSession& s) {
  std::fprintf(stderr, "velmora_pins_bench: reads while unmapped, %d s\n",
               s.options.hidden_seconds);
  const std::string record = s.options.work + "/hidden-record.txt";
  const std::string reads_file = s.options.work + "/hidden-reads.txt";
  std::remove(record.c_str());
  std::remove(reads_file.c_str());
  const auto program = StartPins(s.x, s.runner, s.options.program, s.options.recording,
                                 {"PORTIO_RECORD=" + record, "PORTIO_READS=" + reads_file});
  if (!program) {
    s.rows.push_back({"reads while unmapped", "no window", kNone, kNone, "0", "no window"});
    return;
  }
  SleepNs(kSecond);
  const std::int64_t shown_from = MonotonicNs();
  SleepNs(kShown);
  const std::int64_t shown_to = MonotonicNs();
  const XClient::Iconified iconified = s.x.Iconify(program->window);
  const std::int64_t unmapped = MonotonicNs();
  SleepNs(s.options.hidden_seconds * kSecond);
  const std::int64_t restoring = MonotonicNs();
  const bool restored = s.x.Restore(program->window);
  SleepNs(kSecond);
  StopPins(s.x, *program);

  const std::vector<portio::RecordedWrite> reads = portio::ReadRecording(reads_file);
  const std::size_t writes = portio::ReadRecording(record).size();
  s.rows.push_back({"writes from start to close (no input)", std::to_string(writes), kNone, kNone,
                    "0 (it watches)", Verdict(writes == 0)});
  const double shown_seconds = static_cast<double>(shown_to - shown_from) / kSecond;
  s.rows.push_back({"reads while shown, per s (data and status register)",
                    Format("%.1f", ReadsBetween(reads, shown_from, shown_to) / shown_seconds),
                    kNone, kNone, "200 (two every 10 ms)", kNone});
  if (iconified == XClient::Iconified::kNot) {
    s.rows.push_back(
        {"reads while unmapped", "the window did not unmap", kNone, kNone, "0", "not measured"});
    return;
  }
  // A read already due when the unmap came may still run: the first
  // interval is shown on its own.
  const int late = ReadsBetween(reads, unmapped, unmapped + kInterval);
  const int hidden = ReadsBetween(reads, unmapped + kInterval, restoring);
  const std::string span =
      Format("%.1f", static_cast<double>(restoring - unmapped - kInterval) / kSecond);
  const char* by = iconified == XClient::Iconified::kByHarness
                       ? "no window manager, so the harness set WM_STATE Iconic and unmapped it"
                       : "by the window manager";
  s.rows.push_back(
      {"reads while iconified (" + std::string(by) + "), " + span + " s from 10 ms after the unmap",
       std::to_string(hidden), kNone, kNone, "0", Verdict(hidden == 0)});
  s.rows.push_back({"reads in the first 10 ms after the unmap", std::to_string(late), kNone, kNone,
                    kNone, kNone});
  const auto first = restored ? FirstReadFrom(reads, restoring) : std::nullopt;
  s.rows.push_back({"shown again (WM_STATE Normal, mapped) to its first read, ms",
                    !restored ? std::string("did not map again")
                    : first   ? Format("%.2f", static_cast<double>(*first - restoring) / kMs)
                              : std::string("no read"),
                    kNone, kNone, "at once (within 10 ms)",
                    first ? Verdict(*first - restoring <= kInterval) : Verdict(false)});
}

}  // namespace bench
