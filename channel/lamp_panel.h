// The three lamps, their hit test, their toggling and the output value output_byte.
// A lamp's fill colour is its channel's state; there is no other record.
#pragma once

#include <array>
#include <cstdint>

#include "port_output.h"

namespace channel {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(Colour, Colour) = default;
};

inline constexpr Colour kWhite{255, 255, 255};
inline constexpr Colour kRed{255, 0, 0};
inline constexpr Colour kYellow{255, 255, 0};
inline constexpr Colour kGreen{0, 255, 0};

// Left, top, width, height in twips of the window's client area.
struct TwipsRect {
  int left = 0, top = 0, width = 0, height = 0;
};

struct Lamp {
  TwipsRect rect;
  Colour lit;            // its colour when on; off is white
  Colour fill = kWhite;  // the colour it shows, and so the state
};

// The lamps as the window is created, all white: the one table of their
// places and lit colours. Index 0 is the right lamp ("Kanal3", bit 0), 2 the
// left ("Kanal1", bit 2).
inline constexpr std::array<Lamp, 3> kLamps{{
    {{3480, 720, 975, 1335}, kGreen},
    {{1800, 720, 975, 1335}, kYellow},
    {{120, 720, 975, 1335}, kRed},
}};

// LampAt's answer for a point on no lamp.
inline constexpr int kNoLamp = -1;

class LampPanel {
 public:
  std::array<Lamp, 3> lamps = kLamps;

  // The output value of the last mouse-down: bit k set when lamps[k] is lit.
  int output_byte = 0;

  // The lamp under (x, y) in twips, or kNoLamp: the places of kLamps, which
  // lamps never leave.
  static int LampAt(float x, float y);

  // Flips lamps[index] between white and its lit colour.
  void ToggleLamp(int index);

  // Recomputes output_byte from the lamps: any fill but white counts as lit.
  int ComposeOutput();

  // A press at (x, y) in twips on the window's free surface, with any
  // button and modifier alike. Toggles the lamp hit, if any, then writes
  // output_byte to the port whether or not a lamp was hit.
  velmora::Status Press(float x, float y, PortOutput& port);
};

}  // namespace channel
