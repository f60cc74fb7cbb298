// What assistive tools and the keyboard get beyond Qt's defaults: the window
// as a frame, radio buttons named by the label beside them, and a tooltip
// that a keyboard user can bring up.
#pragma once

class QWidget;

namespace window {

// Registers the window's accessible interfaces with Qt, once per process.
// Must run before any of the window's widgets is first asked for.
void InstallAccessibleInterfaces();

// Puts `widget` in the tab chain while it shows, and shows its tooltip while
// it has the focus. Its accessible description follows its tooltip, as plain text.
void ShowToolTipOnFocus(QWidget* widget);

}  // namespace window
