// The pins window's icon, built into the program.
#pragma once

#include <QIcon>

namespace pins {

// The icon's PNGs, drawn from velmora-pins.svg at build time, one a size.
QIcon BuiltInIcon();

}  // namespace pins
