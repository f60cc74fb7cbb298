// The toolkit's font database, filled on a thread of its own while the
// window is built.
#pragma once

#include "helper_thread.h"

namespace desktop {

// The window's first text fills the toolkit's font database from
// fontconfig's list of every font, and looks up the families to fall back
// on for the application's font: both are kept for every thread of the
// program, behind one lock. Done here, beside the building of the window,
// the window's first text finds them in place (or waits for them under that
// lock, never doing them twice). Start it once the application object
// exists: the database belongs to the platform plug-in.
class FontDatabaseWarmup : public HelperThread {
 public:
  FontDatabaseWarmup();
};

}  // namespace desktop
