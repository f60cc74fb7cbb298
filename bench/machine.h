// What the figures were measured on, for the line above the table.
#pragma once

#include <string>

namespace bench {

// The CPUs this process may run on.
int UsableCpus();

// The model name of /proc/cpuinfo.
std::string CpuModel();

// The first three fields of /proc/loadavg: how busy the machine was.
std::string LoadAverage();

}  // namespace bench
