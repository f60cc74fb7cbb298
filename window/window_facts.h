// What the lamp window shows of itself to the window manager: its title and
// the fixed size of its client area. The window takes them from here, and so
// do the bench's floors and the tests that find, measure or photograph it
// (the Python tests read this file). Free of Qt, so that any of them may
// include it.
#pragma once

namespace window {

inline constexpr char kWindowTitle[] = "Velmora - XP";

// The client area in logical pixels: 4575 × 3930 twips at 15 twips a pixel.
inline constexpr int kClientWidth = 305;
inline constexpr int kClientHeight = 262;

}  // namespace window
