/*
 * Writes the rows to standard output as a Markdown table, the heading through the same PrintRow as
 * the data.
 */
#include "table.h"

#include <cstdio>

namespace bench {
namespace {

void PrintRow(const Row& row) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", row.measure.c_str(), row.program.c_str(),
              row.floor.c_str(), row.ratio.c_str(), row.target.c_str(), row.result.c_str());
}

}  // namespace

std::string Verdict(bool met) {
  return met ? "pass" : "miss";
}

void PrintTable(const std::vector<Row>& rows) {
  PrintRow({"measure", "program", "floor", "ratio", "target", "result"});
  // Must keep six columns as PrintRow does; the colons align the three figure columns right.
  std::printf("|---|---:|---:|---:|---|---|\n");
  for (const Row& row : rows) {
    PrintRow(row);
  }
}

}  // namespace bench
