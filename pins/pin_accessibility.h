// What assistive tools get of the pins window beyond Qt's defaults: the
// window as a frame, and the socket as a group of thirteen check boxes, one
// for each line, named "Pin 10 ack" and checked while the line is high. A
// data line's check box toggles it, as a press does; a status line's is
// read-only and has no action. The lines' table is a list of its thirteen
// rows, each named by its cells ("Pin 10 ack: low"); the log is Qt's own
// list of its rows.
#pragma once

namespace pins {

// Registers the window's interfaces with Qt, once per process. Runs before
// any of the window's widgets is first asked for.
void InstallAccessibleInterfaces();

}  // namespace pins
