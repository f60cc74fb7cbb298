#include "window_icon.h"

#include "resource_icon.h"

namespace app {

QIcon BuiltInIcon() {
  return desktop::ResourceIcon(QStringLiteral(":/icons/velmora"), {VELMORA_ICON_SIZES});
}

}  // namespace app
