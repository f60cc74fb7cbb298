#include "connector_geometry.h"

#include <algorithm>

#include "port_lines.h"

namespace pins {

PinKind KindOf(int pin) {
  if (pin == 1 || pin == 14 || pin == 16 || pin == 17) {
    return PinKind::Control;
  }
  if (pin >= 18) {
    return PinKind::Ground;
  }
  return PinKind::Line;
}

int LineOnPin(int pin) {
  for (std::size_t k = 0; k < channel::kLines.size(); ++k) {
    if (channel::kLines[k].pin == pin) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

ConnectorGeometry::ConnectorGeometry(QSizeF size) {
  unit_ = std::max(1.0, std::min(size.width() / kWidthUnits, size.height() / kHeightUnits));
  origin_ =
      QPointF((size.width() - unit_ * kWidthUnits) / 2, (size.height() - unit_ * kHeightUnits) / 2);
}

QPointF ConnectorGeometry::CenterOf(int pin) const {
  // Pin 13 at the left of the top row, pin 25 at the left of the bottom
  // row, half a pitch further in.
  const double x = TopRow(pin) ? 1.5 + (13 - pin) : 2.0 + (25 - pin);
  const double y = TopRow(pin) ? 1.55 : 2.75;
  return origin_ + QPointF(x * unit_, y * unit_);
}

QRectF ConnectorGeometry::PinRect(int pin) const {
  const double r = Radius();
  return {CenterOf(pin) - QPointF(r, r), QSizeF(2 * r, 2 * r)};
}

QRectF ConnectorGeometry::NumberRect(int pin) const {
  const QPointF center = CenterOf(pin);
  const double dy = TopRow(pin) ? -0.95 : 0.95;
  return {center + QPointF(-0.5 * unit_, (dy - 0.3) * unit_), QSizeF(unit_, 0.6 * unit_)};
}

QRectF ConnectorGeometry::TopEdge() const {
  return {origin_ + QPointF(0.3 * unit_, 1.0 * unit_), QSizeF(14.4 * unit_, 0)};
}

QRectF ConnectorGeometry::BottomEdge() const {
  return {origin_ + QPointF(1.2 * unit_, 3.3 * unit_), QSizeF(12.6 * unit_, 0)};
}

QRectF ConnectorGeometry::CaptionRect() const {
  return {origin_ + QPointF(0, 4.55 * unit_), QSizeF(kWidthUnits * unit_, 0.7 * unit_)};
}

int ConnectorGeometry::PinAt(QPointF point) const {
  const double reach = Radius() * 1.35;
  for (int pin = 1; pin <= kPinCount; ++pin) {
    const QPointF d = point - CenterOf(pin);
    if (d.x() * d.x() + d.y() * d.y() <= reach * reach) {
      return pin;
    }
  }
  return 0;
}

}  // namespace pins
