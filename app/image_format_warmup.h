// The toolkit's image-format plugins, loaded on a thread of their own while
// the window is built.
#pragma once

#include <thread>

namespace app {

// The style's group-box frame is an image, and the toolkit's image reader
// asks every image-format plugin about it before its own PNG reader: the
// window's first drawing would load them all (the SVG one brings the SVG
// library with it). Loaded here, beside the building of the window, the
// drawing finds them in place. Start it once QApplication exists: the
// plugins are looked for on its library paths.
class ImageFormatWarmup {
 public:
  ImageFormatWarmup();
  ~ImageFormatWarmup();  // joins
  ImageFormatWarmup(const ImageFormatWarmup&) = delete;
  ImageFormatWarmup& operator=(const ImageFormatWarmup&) = delete;

 private:
  std::thread thread_;
};

}  // namespace app
