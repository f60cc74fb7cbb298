#include "image_format_warmup.h"

#include <QImageReader>
#include <system_error>

namespace app {

ImageFormatWarmup::ImageFormatWarmup() {
  try {
    // Asking for the formats loads every plugin; the toolkit serialises its
    // plugin loading, so a drawing that comes first only waits for it.
    thread_ = std::thread([] { QImageReader::supportedImageFormats(); });
  } catch (const std::system_error&) {
    // No thread: the first drawing loads the plugins, as without this class.
  }
}

ImageFormatWarmup::~ImageFormatWarmup() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace app
