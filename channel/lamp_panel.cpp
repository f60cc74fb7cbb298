#include "lamp_panel.h"

namespace channel {
namespace {

// A lamp's edges in single precision, as the mouse reports a point.
struct HitRegion {
  float left, right, top, bottom;
};

constexpr std::array<HitRegion, kLamps.size()> HitRegions() {
  std::array<HitRegion, kLamps.size()> regions{};
  for (std::size_t k = 0; k < kLamps.size(); ++k) {
    const TwipsRect& r = kLamps[k].rect;
    regions[k] = {static_cast<float>(r.left), static_cast<float>(r.left + r.width),
                  static_cast<float>(r.top), static_cast<float>(r.top + r.height)};
  }
  return regions;
}

constexpr std::array<HitRegion, kLamps.size()> kHitRegions = HitRegions();

}  // namespace

int LampPanel::LampAt(float x, float y) {
  // The left edge belongs to a lamp, the right edge does not; neither the
  // top nor the bottom edge does. NaN fails every comparison and so hits
  // nothing. The left lamp is tried first, each hit overwriting the one
  // before; the lamps do not overlap, so at most one holds.
  int result = kNoLamp;
  for (int k = static_cast<int>(kHitRegions.size()) - 1; k >= 0; --k) {
    const HitRegion& h = kHitRegions[static_cast<std::size_t>(k)];
    if (x >= h.left && x < h.right && y > h.top && y < h.bottom) {
      result = k;
    }
  }
  return result;
}

void LampPanel::ToggleLamp(int index) {
  // `done` keeps a lamp just lit from being put out again in the same press.
  bool done = false;
  for (int k = 2; k >= 0; --k) {
    Lamp& lamp = lamps[static_cast<std::size_t>(k)];
    if (lamp.fill == kWhite && k == index) {
      lamp.fill = lamp.lit;
      done = true;
    }
    if (lamp.fill == lamp.lit && !done && k == index) {
      lamp.fill = kWhite;
      done = true;
    }
  }
}

int LampPanel::ComposeOutput() {
  output_byte = 0;
  for (int k = 0; k < 3; ++k) {
    if (lamps[static_cast<std::size_t>(k)].fill != kWhite) {
      output_byte += 1 << k;
    }
  }
  return output_byte;
}

velmora::Status LampPanel::Press(float x, float y, PortOutput& port) {
  const int hit = LampAt(x, y);
  if (hit != kNoLamp) {
    ToggleLamp(hit);
  }
  ComposeOutput();
  return port.WriteOutput(output_byte);
}

}  // namespace channel
