// The cost of one port write through channel::PortOutput (the routine looked
// up once by file name) against a direct call of the same routine. Both go to
// the recording library with no record file, so the routine itself is cheap
// and what WriteOutput adds shows.
//
// Prints Google Benchmark's table on stderr and, on stdout, one line:
//   write-cost through_ns=<median> direct_ns=<median>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "port_output.h"
#include "portio.h"

namespace {

void BM_WriteOutput(benchmark::State& state) {
  channel::PortOutput port;
  if (!port.StartUp().ok()) {
    state.SkipWithError("the port library does not load");
    return;
  }
  int value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(port.WriteOutput(value));
    value = (value + 1) & 7;
  }
}
BENCHMARK(BM_WriteOutput);

// What a caller needs at the least: the write, then its outcome.
void BM_DirectPortOut(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    PortOut(888, static_cast<unsigned char>(value));
    benchmark::DoNotOptimize(PortLastError());
    value = (value + 1) & 7;
  }
}
BENCHMARK(BM_DirectPortOut);

// Keeps the median of each benchmark's repetitions.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Median(const std::string& name) const {
    const auto it = medians_.find(name);
    return it == medians_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char* argv[]) {
  // The routine appends nothing and fails nothing.
  unsetenv("PORTIO_RECORD");
  unsetenv("PORTIO_FAIL");
  // Short repetitions of the two, shuffled: the machine's speed drifts over
  // seconds, and both must see the same drift.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=40";
  std::string min_time = "--benchmark_min_time=0.05";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::string time_unit = "--benchmark_time_unit=ns";
  args.insert(args.begin() + 1, {repetitions.data(), min_time.data(), interleave.data(),
                                 aggregates.data(), time_unit.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MedianReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("write-cost through_ns=%.3f direct_ns=%.3f\n", reporter.Median("BM_WriteOutput"),
              reporter.Median("BM_DirectPortOut"));
  return 0;
}
