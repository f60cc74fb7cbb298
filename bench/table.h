// The table the harness prints: one row a measure, in Markdown.
#pragma once

#include <string>
#include <vector>

namespace bench {

// An empty cell.
inline constexpr const char* kNone = "—";

struct Row {
  std::string measure, program, floor, ratio, target, result;
};

// "pass" or "miss".
std::string Verdict(bool met);

void PrintTable(const std::vector<Row>& rows);

}  // namespace bench
