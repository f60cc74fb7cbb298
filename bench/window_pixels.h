// A window's pixels as the X server holds them, read back by XGetImage, to
// tell whether a drawing changed what is on screen.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace bench {

struct Pixels {
  int x = 0, y = 0, width = 0, height = 0;  // the area of the window, in its pixels
  int bytes_per_pixel = 0;
  std::vector<unsigned char> bytes;  // row after row, no padding
};

// The area of `window` from (x, y) of width × height, clipped to the
// window; nothing when the server cannot give it (an unmapped window).
std::optional<Pixels> ReadPixels(Display* display, Window window, int x, int y, int width,
                                 int height);

// The whole window.
std::optional<Pixels> ReadPixels(Display* display, Window window);

// Whether any pixel of `area` differs from the same pixel of `whole`.
bool Differs(const Pixels& whole, const Pixels& area);

}  // namespace bench
