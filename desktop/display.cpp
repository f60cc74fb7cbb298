#include "display.h"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>
#include <cstring>

namespace desktop {
namespace {

bool Set(const char* variable) {
  return !qEnvironmentVariableIsEmpty(variable);
}

// Whether Qt names a platform on the command line: "-platform NAME", which
// it also takes with two dashes.
bool PlatformOption(int argc, char* const argv[]) {
  for (int k = 1; k + 1 < argc; ++k) {
    if (std::strcmp(argv[k], "-platform") == 0 || std::strcmp(argv[k], "--platform") == 0) {
      return true;
    }
  }
  return false;
}

// Whether Qt's Wayland platform plug-in is where Qt looks for plug-ins.
bool HaveWaylandPlugin() {
  QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
  folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
  for (const QString& folder : folders) {
    if (!QDir(folder + QStringLiteral("/platforms"))
             .entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files)
             .isEmpty()) {
      return true;
    }
  }
  return false;
}

}  // namespace

velmora::Result<std::string> ChoosePlatform(int argc, char* const argv[]) {
  if (Set("QT_QPA_PLATFORM") || PlatformOption(argc, argv) || Set("DISPLAY")) {
    return std::string();
  }
  if (!Set("WAYLAND_DISPLAY")) {
    return velmora::Error{
        "no display: the window needs an X11 or Wayland session (DISPLAY or WAYLAND_DISPLAY); "
        "from a shell use velmoractl"};
  }
  if (!HaveWaylandPlugin()) {
    return velmora::Error{
        "no display: WAYLAND_DISPLAY is set, but Qt's Wayland plug-in is not installed "
        "(Debian: qt6-wayland), and DISPLAY is not set"};
  }
  return std::string("wayland");
}

}  // namespace desktop
