// A window program's built-in icon: PNGs drawn at build time, one a size,
// in the program's resources.
#pragma once

#include <QIcon>
#include <QString>
#include <initializer_list>

namespace desktop {

// The icon of the resources `stem`-SIZE.png, one for each of `sizes`
// (":/icons/velmora" and 16 reads ":/icons/velmora-16.png").
QIcon ResourceIcon(const QString& stem, std::initializer_list<int> sizes);

}  // namespace desktop
