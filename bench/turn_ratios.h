// The start-up measures' figures: each kind of start is measured once a
// turn, and a ratio is the median of the ratios within each turn, so that a
// slow moment of the machine weighs on both sides of a ratio alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "table.h"

namespace bench {

// Adds `value` when there is one.
void Collect(std::vector<double>& values, const std::optional<double>& value);

// Adds a / b when both are there.
void CollectRatio(std::vector<double>& ratios, const std::optional<double>& a,
                  const std::optional<double>& b);

// "1.234 (median of turn ratios)" and, for a positive `target`, whether it
// meets it; the program's and the floor's figures as median [min–max].
Row RatioRow(std::string measure, const std::vector<double>& program,
             const std::vector<double>& floor, const std::vector<double>& ratios, double target,
             const char* target_text);

}  // namespace bench
