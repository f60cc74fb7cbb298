/*
 * Gathers figures that may be missing and makes a table row of them. Only a turn with both figures
 * adds a ratio, so the ratios can be fewer than the figures on either side.
 */
#include "turn_ratios.h"

#include <utility>

#include "statistics.h"

namespace bench {

void Collect(std::vector<double>& values, const std::optional<double>& value) {
  if (value) {
    values.push_back(*value);
  }
}

void CollectRatio(std::vector<double>& ratios, const std::optional<double>& a,
                  const std::optional<double>& b) {
  if (a && b) {
    ratios.push_back(*a / *b);
  }
}

Row RatioRow(std::string measure, const std::vector<double>& program,
             const std::vector<double>& floor, const std::vector<double>& ratios, double target,
             const char* target_text) {
  Row row{std::move(measure),
          program.empty() ? "not seen" : Spread(program),
          floor.empty() ? "not seen" : Spread(floor),
          kNone,
          target_text,
          kNone};
  // With no ratio both cells stay at kNone; with a target of 0 or less the ratio is shown without
  // a verdict.
  if (!ratios.empty()) {
    const double ratio = Median(ratios);
    row.ratio = Format("%.3f", ratio) + " (median of turn ratios)";
    if (target > 0) {
      row.result = Verdict(ratio <= target);
    }
  }
  return row;
}

}  // namespace bench
