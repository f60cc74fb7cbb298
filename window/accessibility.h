// What assistive tools get beyond Qt's defaults: the window as a frame, radio
// buttons named by the label beside them, and each lamp as a check box.
#pragma once

#include <QAccessible>
#include <QMetaObject>

class QObject;
class QString;

namespace window {

// The window's accessible interfaces, as one factory of Qt's: the interface
// for `object` asked for under its class name `key`, or null where Qt's own
// serves. Objects of class `frame` are the program's frame, which Qt would
// take for a mere filler.
QAccessibleInterface* AccessibleInterface(const QString& key, QObject* object,
                                          const QMetaObject& frame);

// Registers that factory with Qt, once per process, with `Frame` as the
// window class. Must run before any of the window's widgets is first asked
// for. The window names its own class here, so this code needs none of it.
template <const QMetaObject& Frame>
void InstallAccessibleInterfaces() {
  // Qt keeps its factories for the whole process; one entry is enough.
  [[maybe_unused]] static const bool installed = [] {
    QAccessible::installFactory([](const QString& key, QObject* object) {
      return AccessibleInterface(key, object, Frame);
    });
    return true;
  }();
}

}  // namespace window
