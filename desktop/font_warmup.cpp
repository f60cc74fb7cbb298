#include "font_warmup.h"

#include <fontconfig/fontconfig.h>
#include <sched.h>

#include <clocale>

namespace desktop {
namespace {

// Every CPU this process may run on except the one the calling thread runs
// on now; empty when there is no other.
cpu_set_t OtherCpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
    CPU_ZERO(&cpus);
    return cpus;
  }
  const int here = sched_getcpu();
  if (here >= 0 && here < CPU_SETSIZE) {
    CPU_CLR(here, &cpus);
  }
  return cpus;
}

// Fontconfig reads the locale's decimal point while it parses, and
// QApplication sets the locale from the environment as it starts. Set here,
// before the thread starts, so that the two threads never see it change.
auto SetLocaleThenFontSetUp() {
  std::setlocale(LC_ALL, "");
  return [others = OtherCpus()] {
    // Linux tends to queue a new thread on its creator's CPU, and the two
    // then take turns instead of overlapping, and the thread gains the window
    // little; kept off that CPU it maps the window markedly sooner
    // (docs/performance.md, "Start-up", has the figures). The affinity ends
    // with the thread.
    if (CPU_COUNT(&others) > 0) {
      sched_setaffinity(0, sizeof others, &others);
    }
    FcInit();
  };
}

}  // namespace

FontWarmup::FontWarmup() : HelperThread(SetLocaleThenFontSetUp()) {}

}  // namespace desktop
