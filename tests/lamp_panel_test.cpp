#include "lamp_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

// The weight of each lamp in output_byte: "Kanal1" (left, index 2) is 4, "Kanal3" (right) is 1.
TEST(LampPanelTest, EachLampLightsItsOwnColourAndBit) {
  struct Row {
    int index;
    Colour lit;
    int weight;
  };
  for (const Row row :
       {Row{2, channel::kRed, 4}, Row{1, channel::kYellow, 2}, Row{0, channel::kGreen, 1}}) {
    LampPanel panel;
    panel.ToggleLamp(row.index);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(panel.lamps[k].fill, k == row.index ? row.lit : channel::kWhite)
          << "lamp " << k << " after toggling " << row.index;
    }
    EXPECT_EQ(panel.ComposeOutput(), row.weight);
    EXPECT_EQ(panel.output_byte, row.weight);
  }
}

TEST(LampPanelTest, ToggleFlipsOnceAndBack) {
  LampPanel panel;
  panel.ToggleLamp(1);
  EXPECT_EQ(panel.lamps[1].fill, channel::kYellow);  // lit, and not put out again
  panel.ToggleLamp(1);
  EXPECT_EQ(panel.lamps[1].fill, channel::kWhite);
  EXPECT_EQ(panel.ComposeOutput(), 0);
}

TEST(LampPanelTest, AllLitIsSevenAndNoneIsZero) {
  LampPanel panel;
  EXPECT_EQ(panel.ComposeOutput(), 0);
  for (int k = 0; k < 3; ++k) {
    panel.ToggleLamp(k);
  }
  EXPECT_EQ(panel.ComposeOutput(), 7);
}

TEST(LampPanelTest, AnyFillButWhiteCountsAsLit) {
  LampPanel panel;
  panel.lamps[0].fill = Colour{0, 0, 255};
  panel.lamps[2].fill = Colour{255, 255, 254};
  EXPECT_EQ(panel.ComposeOutput(), 5);
  // A fill that is neither white nor the lamp's own colour is not toggled.
  panel.ToggleLamp(0);
  EXPECT_EQ(panel.lamps[0].fill, (Colour{0, 0, 255}));
}

TEST(LampPanelTest, ComposeStartsFromZeroEveryTime) {
  LampPanel panel;
  panel.output_byte = 6;
  EXPECT_EQ(panel.ComposeOutput(), 0);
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
