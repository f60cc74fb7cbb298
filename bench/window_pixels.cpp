/*
 * Reads part of a window into tightly packed rows and compares two such readings. ReadPixels
 * stores the clipped area's place in the window along with its bytes, and Differs uses that place
 * to line up a small area with a reading of the whole.
 */
#include "window_pixels.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace bench {

std::optional<Pixels> ReadPixels(Display* display, Window window, int x, int y, int width,
                                 int height) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 ||
      attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  // Clipped because XGetImage fails for an area that reaches outside the window. With x = -5 and
  // width = 20, left is 0 and right is 15, so 15 columns are read.
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + width, attributes.width);
  const int bottom = std::min(y + height, attributes.height);
  if (right <= left || bottom <= top) {
    return std::nullopt;
  }
  XImage* image = XGetImage(display, window, left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (image == nullptr) {
    return std::nullopt;
  }
  Pixels pixels{left, top, right - left, bottom - top, image->bits_per_pixel / 8, {}};
  const auto row = static_cast<std::size_t>(pixels.width) * pixels.bytes_per_pixel;
  pixels.bytes.resize(row * static_cast<std::size_t>(pixels.height));
  // The server may pad its lines to bytes_per_line, so only the pixels' own bytes are copied, line
  // by line.
  for (int line = 0; line < pixels.height; ++line) {
    std::memcpy(pixels.bytes.data() + row * static_cast<std::size_t>(line),
                image->data + static_cast<std::ptrdiff_t>(line) * image->bytes_per_line, row);
  }
  XDestroyImage(image);
  return pixels;
}

std::optional<Pixels> ReadPixels(Display* display, Window window) {
  // 32768 each way is cut down to the window's size by the clipping.
  return ReadPixels(display, window, 0, 0, 1 << 15, 1 << 15);
}

bool Differs(const Pixels& whole, const Pixels& area) {
  if (whole.bytes_per_pixel != area.bytes_per_pixel || area.x < whole.x || area.y < whole.y ||
      area.x + area.width > whole.x + whole.width ||
      area.y + area.height > whole.y + whole.height) {
    return true;  // the window grew or changed its format: drawn anew
  }
  const auto bpp = static_cast<std::size_t>(area.bytes_per_pixel);
  const std::size_t area_row = static_cast<std::size_t>(area.width) * bpp;
  const std::size_t whole_row = static_cast<std::size_t>(whole.width) * bpp;
  for (int line = 0; line < area.height; ++line) {
    const unsigned char* a = area.bytes.data() + area_row * static_cast<std::size_t>(line);
    // Skips to the area's first pixel in this line: with whole at (0, 0), 100 pixels wide and 4
    // bytes each, an area at (10, 5) starts at byte 5 * 400 + 40 = 2040.
    const unsigned char* b = whole.bytes.data() +
                             whole_row * static_cast<std::size_t>(area.y - whole.y + line) +
                             bpp * static_cast<std::size_t>(area.x - whole.x);
    if (std::memcmp(a, b, area_row) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace bench
