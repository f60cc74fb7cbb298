// The window's icon, built into the program.
#pragma once

#include <QIcon>

namespace app {

// The icon's PNGs, drawn from velmora.svg at build time, one a size.
QIcon BuiltInIcon();

}  // namespace app
