// Where each of the 25 pins of the port's DB-25 socket lies in the drawing.
// The socket is drawn as one faces it at the back of the PC: the wide row
// of pins 1 to 13 on top with pin 1 at the right, pins 14 to 25 below it,
// 14 at the right (a female connector seen from its mating face).
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace pins {

inline constexpr int kPinCount = 25;

enum class PinKind { Line, Control, Ground };

// Pins 2-13 and 15 are lines we read; 1, 14, 16 and 17 the control
// register's; 18-25 ground.
PinKind KindOf(int pin);

// The index in channel::kLines of the line on `pin`, -1 for none.
int LineOnPin(int pin);

// The drawing in a box of `size` logical pixels, kept in its proportions
// and centred.
class ConnectorGeometry {
 public:
  explicit ConnectorGeometry(QSizeF size);

  // The pitch: the distance between two pins' centres.
  double unit() const { return unit_; }
  QPointF CenterOf(int pin) const;
  double Radius() const { return unit_ * 0.34; }
  // The circle of `pin`.
  QRectF PinRect(int pin) const;
  // Where its number is written.
  QRectF NumberRect(int pin) const;
  // The shell's outline: its top and bottom edges.
  QRectF TopEdge() const;
  QRectF BottomEdge() const;
  // The line that says which face is drawn.
  QRectF CaptionRect() const;
  // The pin whose circle (a little enlarged) holds `point`; 0 for none.
  int PinAt(QPointF point) const;
  static bool TopRow(int pin) { return pin <= 13; }

  // The size in pitches: what the drawing needs around the pins.
  static constexpr double kWidthUnits = 15.0;
  static constexpr double kHeightUnits = 5.4;

 private:
  double unit_ = 1;
  QPointF origin_;
};

}  // namespace pins
