// Write cost: the Google Benchmark program's one line of medians.
#include <cstdio>
#include <string>

#include "measures.h"
#include "statistics.h"

namespace bench {
namespace {

// The two times mean something only when `measured` is true.
struct WriteCost {
  bool measured = false;
  double through_ns = 0, direct_ns = 0;
};

// Runs the benchmark through a shell: its stdout is read here line by line, its stderr is appended
// to a log in the work folder.
WriteCost MeasureWriteCost(const Options& options) {
  WriteCost cost;
  const std::string command = options.write_cost + " 2>>" + options.work + "/write_cost.log";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return cost;
  }
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // Both numbers must be read for a line to count, and other output is passed over. If several
    // lines match, the last one stands.
    if (std::sscanf(line, "write-cost through_ns=%lf direct_ns=%lf", &cost.through_ns,
                    &cost.direct_ns) == 2) {
      // Requiring both to be positive keeps the caller's division away from zero.
      cost.measured = cost.through_ns > 0 && cost.direct_ns > 0;
    }
  }
  pclose(pipe);
  return cost;
}

}  // namespace

void WriteCostRows(Session& s) {
  std::fprintf(stderr, "velmora_bench: write cost (Google Benchmark)\n");
  const WriteCost cost = MeasureWriteCost(s.options);
  if (cost.measured) {
    // For example, 105 ns through and 100 ns direct give 1.050, which meets the goal.
    const double ratio = cost.through_ns / cost.direct_ns;
    s.rows.push_back(
        {"write cost, ns a write: WriteOutput (program) vs direct PortOut + PortLastError (floor)",
         Format("%.1f", cost.through_ns), Format("%.1f", cost.direct_ns), Format("%.3f", ratio),
         "≤ 1.1 × direct", Verdict(ratio <= 1.1)});
  } else {
    s.rows.push_back({"write cost", "not measured", kNone, kNone, "≤ 1.1 × direct", kNone});
  }
}

}  // namespace bench
