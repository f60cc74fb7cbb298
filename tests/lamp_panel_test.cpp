#include "lamp_panel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/recording.h"

namespace {

using channel::Colour;
using channel::kNoLamp;
using channel::LampPanel;
using testing_support::RecordedWrite;
using testing_support::Recording;

struct HitCase {
  float x, y;
  int lamp;
};

void PrintTo(const HitCase& c, std::ostream* os) {
  *os << "(" << c.x << ", " << c.y << ") -> " << c.lamp;
}

class LampAtTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(LampAtTest, FindsTheLampUnderThePoint) {
  const HitCase c = GetParam();
  EXPECT_EQ(LampPanel::LampAt(c.x, c.y), c.lamp) << "at (" << c.x << ", " << c.y << ")";
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Edges, LampAtTest,
    ::testing::Values(
        // Left lamp, index 2: the left edge is in, the right edge out.
        HitCase{120, 900, 2}, HitCase{119.99f, 900, kNoLamp}, HitCase{1094.99f, 900, 2},
        HitCase{1095, 900, kNoLamp},
        // Middle lamp, index 1.
        HitCase{1800, 900, 1}, HitCase{1799.9f, 900, kNoLamp}, HitCase{2774.9f, 900, 1},
        HitCase{2775, 900, kNoLamp},
        // Right lamp, index 0.
        HitCase{3480, 900, 0}, HitCase{3479.9f, 900, kNoLamp}, HitCase{4454.9f, 900, 0},
        HitCase{4455, 900, kNoLamp},
        // Neither the top nor the bottom edge belongs to a lamp.
        HitCase{600, 720, kNoLamp}, HitCase{600, 720.01f, 2}, HitCase{600, 721, 2},
        HitCase{600, 2054.9f, 2}, HitCase{600, 2055, kNoLamp}, HitCase{2000, 721, 1},
        HitCase{4000, 2054, 0}, HitCase{4000, 2055, kNoLamp},
        // The free surface: between lamps, above them, below them.
        HitCase{1400, 1000, kNoLamp}, HitCase{3000, 1000, kNoLamp}, HitCase{2000, 600, kNoLamp},
        HitCase{2000, 2100, kNoLamp}, HitCase{4500, 1000, kNoLamp}, HitCase{0, 0, kNoLamp},
        // Whatever the mouse reports, nothing breaks.
        HitCase{kNaN, 900, kNoLamp}, HitCase{600, kNaN, kNoLamp}, HitCase{kInf, 900, kNoLamp},
        HitCase{-kInf, 900, kNoLamp}, HitCase{600, kInf, kNoLamp}, HitCase{1e30f, 1e30f, kNoLamp},
        HitCase{-600, -900, kNoLamp}, HitCase{-1e30f, 900, kNoLamp},
        HitCase{std::numeric_limits<float>::denorm_min(), 900, kNoLamp}));

// Lamps toggled in turn on a panel that starts all white: the fills and the
// byte after them. lamps[] run right to left: "Kanal1" (left, index 2) lights
// red and weighs 4, "Kanal3" (right, index 0) lights green and weighs 1.
TEST(LampPanelTest, ToggleLightsAndPutsOutEachLampsOwnColourAndBit) {
  const Colour w = channel::kWhite, r = channel::kRed, y = channel::kYellow, g = channel::kGreen;
  struct Row {
    std::vector<int> toggled;
    std::array<Colour, 3> fills;
    int byte;
  };
  const Row rows[] = {
      {{}, {w, w, w}, 0},        {{2}, {w, w, r}, 4},    {{1}, {w, y, w}, 2},
      {{0}, {g, w, w}, 1},       {{1, 1}, {w, w, w}, 0}, {{0, 1, 2}, {g, y, r}, 7},
      {{2, 0, 2}, {g, w, w}, 1},
  };
  for (const Row& row : rows) {
    LampPanel panel;
    std::string toggled;
    for (const int lamp : row.toggled) {
      panel.ToggleLamp(lamp);
      toggled += std::to_string(lamp) + ' ';
    }
    SCOPED_TRACE("toggled: " + toggled);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(panel.lamps[k].fill, row.fills[k]) << "lamp " << k;
    }
    EXPECT_EQ(panel.ComposeOutput(), row.byte);
    EXPECT_EQ(panel.output_byte, row.byte);
  }
}

// Every fill but white counts as lit, and the byte is made afresh from the
// fills each time, whatever it held before.
TEST(LampPanelTest, ComposeCountsEveryFillButWhite) {
  const Colour w = channel::kWhite, blue{0, 0, 255}, near_white{255, 255, 254}, black{0, 0, 0};
  struct Row {
    std::array<Colour, 3> fills;
    int before;
    int byte;
  };
  const Row rows[] = {
      {{blue, w, near_white}, 0, 5},
      {{w, w, w}, 6, 0},
      {{w, black, w}, 7, 2},
  };
  for (const Row& row : rows) {
    LampPanel panel;
    panel.output_byte = row.before;
    for (int k = 0; k < 3; ++k) {
      panel.lamps[k].fill = row.fills[k];
    }
    EXPECT_EQ(panel.ComposeOutput(), row.byte) << "from " << row.before;
    EXPECT_EQ(panel.output_byte, row.byte);
  }
}

// A fill that is neither white nor the lamp's own colour is not toggled.
TEST(LampPanelTest, ToggleLeavesAForeignFill) {
  LampPanel panel;
  panel.lamps[0].fill = Colour{0, 0, 255};
  panel.ToggleLamp(0);
  EXPECT_EQ(panel.lamps[0].fill, (Colour{0, 0, 255}));
}

// A press through the whole chain: toggle, compose, write.
TEST(LampPanelMouseDownTest, EveryPressWritesOnceLampOrNot) {
  Recording recording;
  LampPanel panel;
  channel::PortOutput port;
  ASSERT_TRUE(port.StartUp().ok());

  struct Press {
    float x, y;
    int expected;
  };
  const Press presses[] = {
      {600, 900, 4},    // left lamp
      {2000, 900, 6},   // middle
      {4000, 900, 7},   // right
      {1400, 900, 7},   // between lamps: the value again
      {2000, 600, 7},   // above the lamps
      {2000, 2100, 7},  // below the lamps
      {600, 900, 3},    // left lamp off again
      {4000, 900, 2},   // right lamp off
  };
  std::vector<RecordedWrite> expected{{888, 0}};
  for (const Press& p : presses) {
    const velmora::Status outcome = panel.Press(p.x, p.y, port);
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(panel.output_byte, p.expected) << "press at (" << p.x << ", " << p.y << ")";
    expected.push_back({888, p.expected});
  }
  EXPECT_EQ(recording.Writes(), expected);
}

TEST(LampPanelMouseDownTest, TwoPressesOnALampRestoreColourAndValue) {
  Recording recording;
  LampPanel panel;
  channel::PortOutput port;
  EXPECT_TRUE(port.StartUp().ok());
  EXPECT_TRUE(panel.Press(4000, 900, port).ok());
  const Colour before = panel.lamps[1].fill;
  EXPECT_TRUE(panel.Press(2000, 1000, port).ok());
  EXPECT_TRUE(panel.Press(2000, 1000, port).ok());
  EXPECT_EQ(panel.lamps[1].fill, before);
  EXPECT_EQ(panel.output_byte, 1);
  const auto writes = recording.Writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1].byte, writes[3].byte);
}

}  // namespace
