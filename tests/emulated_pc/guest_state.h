// Checks of who this process is and what rights and holders the kernel
// shows, shared by the phases.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "check_report.h"

namespace emulated_pc {

// The process is an ordinary user, with group lp among its groups.
void CheckOrdinaryUser(Report& report);

// While the program runs, it keeps ppdev's device of each port at `bases`
// open, but claims the port only around each access: between them the
// kernel names no holder.
void CheckOpenButReleased(Report& report, std::span<const std::uint16_t> bases);

struct Right {
  std::uint16_t port;
  bool expected;  // whether the process may use direct I/O on it
};

// Which addresses the process has direct I/O rights on.
void CheckDirectRights(Report& report, std::string_view name, std::span<const Right> rights);

}  // namespace emulated_pc
