// Where the window can be shown, found out before the toolkit starts: Qt
// aborts when it can reach no display, and by then nothing can be said in
// the program's own words.
#pragma once

#include <string>

#include "result.h"

namespace desktop {

// The platform to name to Qt before it starts, from the command line (Qt's
// -platform option, the program's name first in `argv`) and the
// environment (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY):
// - empty where Qt's own choice stands: a platform was named, or DISPLAY is set;
// - "wayland" where WAYLAND_DISPLAY is the only display: Qt would try X11;
// - an error, the sentence to show, where there is no display to be had.
velmora::Result<std::string> ChoosePlatform(int argc, char* const argv[]);

}  // namespace desktop
