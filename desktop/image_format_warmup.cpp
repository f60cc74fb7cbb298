#include "image_format_warmup.h"

#include <QImageReader>

namespace desktop {

// Asking for the formats loads every plugin; the toolkit serialises its
// plugin loading, so a drawing that comes first only waits for it.
ImageFormatWarmup::ImageFormatWarmup()
    : HelperThread([] { QImageReader::supportedImageFormats(); }) {}

}  // namespace desktop
