// The toolkit's image-format plugins, loaded on a thread of their own while
// the window is built.
#pragma once

#include "helper_thread.h"

namespace desktop {

// The style's group-box frame is an image, and the toolkit's image reader
// asks every image-format plugin about it before its own PNG reader: the
// window's first drawing would load them all (the SVG one brings the SVG
// library with it). Loaded here, beside the building of the window, the
// drawing finds them in place; without a thread, the first drawing loads
// them. Start it once QApplication exists: the plugins are looked for on its
// library paths.
class ImageFormatWarmup : public HelperThread {
 public:
  ImageFormatWarmup();
};

}  // namespace desktop
