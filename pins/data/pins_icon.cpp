/*
 * Makes the icon from a resource path and a size list.
 */
#include "pins_icon.h"

#include "resource_icon.h"

namespace pins {

QIcon BuiltInIcon() {
  return desktop::ResourceIcon(QStringLiteral(":/icons/velmora-pins"), {VELMORA_PINS_ICON_SIZES});
}

}  // namespace pins
