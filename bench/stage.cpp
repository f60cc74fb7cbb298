/*
 * Brings up a run's surroundings through the constructor's initialisers, which run in the order
 * the members are declared: the load average is read first, then the bus starts if wanted, then
 * Xvfb. Reordering the members would let the start of those processes count in the first load
 * figure.
 */
#include "stage.h"

#include <cstdio>

#include "machine.h"

namespace bench {
namespace {

std::optional<SessionBus> StartBus(const char* harness, const std::string& work, bool wanted) {
  if (!wanted) {
    return std::nullopt;
  }
  std::fprintf(stderr, "%s: starting a session bus\n", harness);
  // Built in place, as the ReadyProcess inside can be neither copied nor moved.
  return std::optional<SessionBus>(std::in_place, work + "/session-bus", work + "/session-bus.log");
}

std::string XvfbLog(const char* harness, const std::string& work) {
  std::fprintf(stderr, "%s: starting Xvfb\n", harness);
  return work + "/xvfb.log";
}

}  // namespace

Stage::Stage(const char* harness, const std::string& work, bool session_bus)
    : load_before_(LoadAverage()),
      bus_(StartBus(harness, work, session_bus)),
      server_(XvfbLog(harness, work)) {}

void Stage::PrintMachine() const {
  std::printf("Machine: nproc %d, %s; load average %s before the run, %s after. ", UsableCpus(),
              CpuModel().c_str(), load_before_.c_str(), LoadAverage().c_str());
}

}  // namespace bench
