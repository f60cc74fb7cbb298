// Fontconfig's set-up, started on a thread of its own at the very top of the
// program, so that it runs while the toolkit connects to the display.
#pragma once

#include "helper_thread.h"

namespace desktop {

// Parsing fontconfig's configuration files is the largest single piece of a
// start (docs/performance.md, "Start-up"): the window's first text pays for it,
// and nothing of it needs the display. Run here, it overlaps QApplication's
// own set-up, which needs no fonts. Afterwards the toolkit's FcInit finds the
// configuration in place and returns at once. When no thread can be started
// the toolkit does the work itself, later.
//
// Join() before the first font is used: fontconfig would otherwise parse its
// files a second time on the calling thread rather than wait for this one.
class FontWarmup : public HelperThread {
 public:
  // Sets the program's locale from the environment, then starts the thread.
  FontWarmup();
};

}  // namespace desktop
