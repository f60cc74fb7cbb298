// The pins window's measures, each adding its rows to the table: start-up,
// idle cost against the C floor, reads while unmapped, and a status change
// to its pixels.
#pragma once

#include <string>
#include <vector>

#include "pins_options.h"
#include "programs.h"
#include "table.h"
#include "x_client.h"

namespace bench {

struct PinsSession {
  const PinsOptions& options;
  XClient& x;
  const Runner& runner;
  std::vector<Row> rows;
  std::string window_size = "not seen";   // the pins window's, "W×H" at its first start
  std::string window_size_x = "305x262";  // the same as velmora_floor --size takes it
};

void PinsStartUpRows(PinsSession& s);
void PinsIdleRows(PinsSession& s);
void PinsHiddenRows(PinsSession& s);
void PinsLatencyRows(PinsSession& s);

}  // namespace bench
