#include "lamp_panel.h"

namespace channel {

int LampPanel::LampAt(float X, float Y) {
  // Single precision, as the mouse reports it. The left edge belongs to a
  // lamp, the right edge does not; neither the top nor the bottom edge does.
  // NaN fails every comparison and so hits nothing.
  int result = NoLamp;
  if (X >= 120.0f && X < 1095.0f && Y > 720.0f && Y < 2055.0f) {
    result = 2;
  }
  if (X >= 1800.0f && X < 2775.0f && Y > 720.0f && Y < 2055.0f) {
    result = 1;
  }
  if (X >= 3480.0f && X < 4455.0f && Y > 720.0f && Y < 2055.0f) {
    result = 0;
  }
  return result;
}

void LampPanel::ToggleLamp(int index) {
  // `done` keeps a lamp just lit from being put out again in the same press.
  bool done = false;
  for (int k = 2; k >= 0; --k) {
    Lamp& lamp = Shape1[static_cast<std::size_t>(k)];
    if (lamp.BackColor == kWhite && k == index) {
      lamp.BackColor = lamp.lit;
      done = true;
    }
    if (lamp.BackColor == lamp.lit && !done && k == index) {
      lamp.BackColor = kWhite;
      done = true;
    }
  }
}

int LampPanel::ComposeOutput() {
  Broj = 0;
  for (int k = 0; k < 3; ++k) {
    if (Shape1[static_cast<std::size_t>(k)].BackColor != kWhite) {
      Broj += 1 << k;
    }
  }
  return Broj;
}

velmora::Status LampPanel::Form_MouseDown([[maybe_unused]] std::int16_t Button,
                                          [[maybe_unused]] std::int16_t Shift, float X, float Y,
                                          PortOutput& port) {
  const int hit = LampAt(X, Y);
  if (hit != NoLamp) {
    ToggleLamp(hit);
  }
  ComposeOutput();
  return port.WriteOutput(Broj);
}

}  // namespace channel
