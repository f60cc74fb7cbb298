// The measures, each adding its rows to the table: start-up and peak memory,
// idle cost, press to port, and write cost.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "programs.h"
#include "table.h"
#include "x_client.h"

namespace bench {

struct Session {
  const Options& options;
  XClient& x;
  const Runner& runner;
  std::string record, floor_record;  // the recording library's files
  std::vector<Row> rows;
  bool program_sized = true, floor_sized = true;  // kWindowWidth × kWindowHeight at every start
};

void StartUpRows(Session& s);
void IdleRows(Session& s);
void PressRows(Session& s);
void WriteCostRows(Session& s);

}  // namespace bench
