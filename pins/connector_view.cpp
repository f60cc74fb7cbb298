#include "connector_view.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QFontInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>

namespace pins {
namespace {

// High and low differ by fill and by mark, not only by colour.
const QColor kHigh(200, 40, 30);
const QColor kLowRing(40, 70, 160);

constexpr char kCaption[] = "The PC's socket, seen from the back of the PC";

const char* ControlName(int pin) {
  switch (pin) {
    case 1:
      return "strobe";
    case 14:
      return "auto feed";
    case 16:
      return "init";
    default:
      return "select in";
  }
}

// `text` centred in `box`, in letters of `pixel_size`. Every text of the drawing is
// the widget's own font scaled to its size, not a font of that size: the
// toolkit matches each new font against fontconfig's whole configuration,
// and the drawing's three sizes and a bold face made its first frame wait
// for three matches more, where this needs none.
// `font_pixels` is the pixel size of the painter's font.
void DrawScaledText(QPainter& painter, const QRectF& box, double pixel_size, double font_pixels,
                    const QString& text) {
  const double scale = pixel_size / font_pixels;
  painter.save();
  painter.translate(box.center());
  painter.scale(scale, scale);
  const QSizeF size = box.size() / scale;
  painter.drawText(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), Qt::AlignCenter,
                   text);
  painter.restore();
}

void DrawMark(QPainter& painter, const QRectF& circle, double font_pixels, const QString& mark,
              const QColor& color) {
  painter.setPen(color);
  DrawScaledText(painter, circle, circle.height() * 0.58, font_pixels, mark);
}

void DrawGround(QPainter& painter, const QRectF& circle, const QColor& color) {
  const QPointF c = circle.center();
  const double w = circle.width();
  painter.setPen(QPen(color, std::max(1.0, w * 0.07), Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(c + QPointF(0, -w * 0.3), c + QPointF(0, -w * 0.05));
  for (int k = 0; k < 3; ++k) {
    const double half = w * (0.28 - 0.09 * k);
    const double y = -w * 0.05 + k * w * 0.12;
    painter.drawLine(c + QPointF(-half, y), c + QPointF(half, y));
  }
}

}  // namespace

ConnectorView::ConnectorView(PortWatch& watch, QWidget* parent) : QWidget(parent), watch_(watch) {
  setObjectName(QStringLiteral("connector"));
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&watch_, &PortWatch::levelsChanged, this,
          [this](const QList<LineChange>& changes, const QTime&) { OnLevelsChanged(changes); });
}

QString ConnectorView::Caption() {
  return QLatin1String(kCaption);
}

ConnectorGeometry ConnectorView::Geometry() const {
  return ConnectorGeometry(QSizeF(size()));
}

QRectF ConnectorView::PinRect(int pin) const {
  return Geometry().PinRect(pin);
}

int ConnectorView::PinAt(QPointF point) const {
  return Geometry().PinAt(point);
}

QSize ConnectorView::sizeHint() const {
  return {600,
          static_cast<int>(600 / ConnectorGeometry::kWidthUnits * ConnectorGeometry::kHeightUnits)};
}

QSize ConnectorView::minimumSizeHint() const {
  return {300,
          static_cast<int>(300 / ConnectorGeometry::kWidthUnits * ConnectorGeometry::kHeightUnits)};
}

void ConnectorView::UpdatePin(int pin) {
  const ConnectorGeometry geometry = Geometry();
  const double margin = geometry.Radius() * 0.4 + 2;
  update(geometry.PinRect(pin).adjusted(-margin, -margin, margin, margin).toAlignedRect());
}

void ConnectorView::OnLevelsChanged(const QList<LineChange>& changes) {
  for (const LineChange& change : changes) {
    UpdatePin(channel::kLines[static_cast<std::size_t>(change.line)].pin);
    // A check box is checked while its line is high; while the level is
    // unknown its description says so.
    if ((change.level == Level::High) != (change.was == Level::High)) {
      QAccessible::State checked;
      checked.checked = true;
      QAccessibleStateChangeEvent event(this, checked);
      event.setChild(change.line);
      QAccessible::updateAccessibility(&event);
    }
    if (change.level == Level::Unknown || change.was == Level::Unknown) {
      QAccessibleEvent event(this, QAccessible::DescriptionChanged);
      event.setChild(change.line);
      QAccessible::updateAccessibility(&event);
    }
  }
}

void ConnectorView::AnnounceFocus() {
  if (hasFocus()) {
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(focused_line_);
    QAccessible::updateAccessibility(&event);
  }
}

void ConnectorView::SetFocusedLine(int line) {
  if (line < 0 || line >= PortWatch::kLineCount || line == focused_line_) {
    return;
  }
  UpdatePin(channel::kLines[static_cast<std::size_t>(focused_line_)].pin);
  focused_line_ = line;
  UpdatePin(channel::kLines[static_cast<std::size_t>(focused_line_)].pin);
  AnnounceFocus();
}

QString ConnectorView::PinToolTip(int pin) const {
  switch (KindOf(pin)) {
    case PinKind::Control:
      return QStringLiteral(
                 "Pin %1, %2: a control line, not offered. The kernel's ppdev keeps a copy of "
                 "the control register for each program, so this window could neither read "
                 "another program's control lines nor set them for it.")
          .arg(pin)
          .arg(QLatin1String(ControlName(pin)));
    case PinKind::Ground:
      return QStringLiteral("Pin %1: ground").arg(pin);
    case PinKind::Line:
      break;
  }
  const int line = LineOnPin(pin);
  const channel::Line& which = channel::kLines[static_cast<std::size_t>(line)];
  QString text = QStringLiteral("Pin %1 %2: %3")
                     .arg(pin)
                     .arg(LineName(which))
                     .arg(LevelName(watch_.LevelOf(line)));
  if (PortWatch::IsFlippable(line)) {
    text += QStringLiteral(" (an output: a press turns it round)");
  } else {
    text += QStringLiteral(" (an input)");
  }
  return text;
}

void ConnectorView::paintEvent(QPaintEvent*) {
  const ConnectorGeometry geometry = Geometry();
  const QPalette& colors = palette();
  QPainter painter(this);
  painter.fillRect(rect(), colors.window());
  painter.setRenderHint(QPainter::Antialiasing);
  const double unit = geometry.unit();
  const double font_pixels = std::max(1, QFontInfo(font()).pixelSize());

  // The shell: a D, wider at the top.
  const QRectF top = geometry.TopEdge();
  const QRectF bottom = geometry.BottomEdge();
  QPainterPath shell;
  const double round = unit * 0.35;
  shell.moveTo(top.left() + round, top.top());
  shell.lineTo(top.right() - round, top.top());
  shell.quadTo(top.topRight(), top.topRight() + QPointF(-round * 0.2, round));
  shell.lineTo(bottom.right() + round * 0.2, bottom.top() - round);
  shell.quadTo(bottom.topRight(), bottom.topRight() - QPointF(round, 0));
  shell.lineTo(bottom.left() + round, bottom.top());
  shell.quadTo(bottom.topLeft(), bottom.topLeft() + QPointF(-round * 0.2, -round));
  shell.lineTo(top.left() + round * 0.2, top.top() + round);
  shell.quadTo(top.topLeft(), top.topLeft() + QPointF(round, 0));
  painter.setPen(QPen(colors.color(QPalette::WindowText), std::max(1.0, unit * 0.06)));
  painter.setBrush(colors.base());
  painter.drawPath(shell);

  const QColor text = colors.color(QPalette::WindowText);
  const QColor muted = colors.color(QPalette::Disabled, QPalette::WindowText);
  for (int pin = 1; pin <= kPinCount; ++pin) {
    const QRectF circle = geometry.PinRect(pin);
    const double pen_width = std::max(1.0, unit * 0.06);
    painter.setPen(text);
    DrawScaledText(painter, geometry.NumberRect(pin), unit * 0.4, font_pixels,
                   QString::number(pin));
    switch (KindOf(pin)) {
      case PinKind::Control:
        painter.setPen(QPen(muted, pen_width, Qt::DotLine));
        painter.setBrush(colors.window());
        painter.drawEllipse(circle);
        painter.setPen(QPen(muted, pen_width));
        painter.drawLine(
            circle.topLeft() + QPointF(circle.width() * 0.22, circle.height() * 0.22),
            circle.bottomRight() - QPointF(circle.width() * 0.22, circle.height() * 0.22));
        painter.drawLine(
            circle.topRight() + QPointF(-circle.width() * 0.22, circle.height() * 0.22),
            circle.bottomLeft() + QPointF(circle.width() * 0.22, -circle.height() * 0.22));
        break;
      case PinKind::Ground:
        painter.setPen(QPen(muted, pen_width));
        painter.setBrush(colors.window());
        painter.drawEllipse(circle);
        DrawGround(painter, circle, muted);
        break;
      case PinKind::Line: {
        const int line = LineOnPin(pin);
        switch (watch_.LevelOf(line)) {
          case Level::High:
            painter.setPen(QPen(kHigh.darker(140), pen_width));
            painter.setBrush(kHigh);
            painter.drawEllipse(circle);
            DrawMark(painter, circle, font_pixels, QStringLiteral("H"), Qt::white);
            break;
          case Level::Low:
            painter.setPen(QPen(kLowRing, pen_width * 1.6));
            painter.setBrush(colors.base());
            painter.drawEllipse(circle.adjusted(pen_width, pen_width, -pen_width, -pen_width));
            DrawMark(painter, circle, font_pixels, QStringLiteral("L"), kLowRing);
            break;
          case Level::Unknown:
            painter.setPen(QPen(muted, pen_width, Qt::DashLine));
            painter.setBrush(colors.base());
            painter.drawEllipse(circle);
            DrawMark(painter, circle, font_pixels, QStringLiteral("?"), muted);
            break;
        }
        if (hasFocus() && line == focused_line_) {
          const double m = geometry.Radius() * 0.3;
          painter.setPen(QPen(colors.color(QPalette::Highlight), pen_width * 1.5));
          painter.setBrush(Qt::NoBrush);
          painter.drawEllipse(circle.adjusted(-m, -m, m, m));
        }
        break;
      }
    }
  }
  painter.setPen(text);
  DrawScaledText(painter, geometry.CaptionRect(), unit * 0.42, font_pixels, Caption());
}

void ConnectorView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const int line = LineOnPin(PinAt(event->position()));
  if (line < 0) {
    return;
  }
  SetFocusedLine(line);
  if (PortWatch::IsFlippable(line)) {
    watch_.Flip(line);
  }
}

void ConnectorView::MoveFocus(int key) {
  const ConnectorGeometry geometry = Geometry();
  const int from_pin = channel::kLines[static_cast<std::size_t>(focused_line_)].pin;
  const QPointF from = geometry.CenterOf(from_pin);
  const bool same_row = key == Qt::Key_Left || key == Qt::Key_Right;
  int best = -1;
  int best_pin = 0;
  double best_distance = 0;
  for (int line = 0; line < PortWatch::kLineCount; ++line) {
    const int pin = channel::kLines[static_cast<std::size_t>(line)].pin;
    if (pin == from_pin ||
        (ConnectorGeometry::TopRow(pin) == ConnectorGeometry::TopRow(from_pin)) != same_row) {
      continue;
    }
    const QPointF to = geometry.CenterOf(pin);
    const double dx = to.x() - from.x();
    if ((key == Qt::Key_Left && dx >= 0) || (key == Qt::Key_Right && dx <= 0)) {
      continue;
    }
    if ((key == Qt::Key_Up && to.y() >= from.y()) || (key == Qt::Key_Down && to.y() <= from.y())) {
      continue;
    }
    // A pin of the other row stands halfway between two: of two as near
    // (within half a pixel, whatever the size), the lower number, so that
    // Up from pin N of the lower row is pin N - 13 at every size.
    const double distance = std::abs(dx);
    const bool as_near = best >= 0 && std::abs(distance - best_distance) <= 0.5;
    if (best < 0 || (!as_near && distance < best_distance) || (as_near && pin < best_pin)) {
      best = line;
      best_pin = pin;
      best_distance = distance;
    }
  }
  if (best >= 0) {
    SetFocusedLine(best);
  }
}

void ConnectorView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      MoveFocus(event->key());
      return;
    case Qt::Key_Space:
      if (!event->isAutoRepeat() && PortWatch::IsFlippable(focused_line_)) {
        watch_.Flip(focused_line_);
      }
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void ConnectorView::focusInEvent(QFocusEvent* event) {
  UpdatePin(channel::kLines[static_cast<std::size_t>(focused_line_)].pin);
  QWidget::focusInEvent(event);
  // Qt tells of the socket's focus after this event; the line's follows it.
  QMetaObject::invokeMethod(this, &ConnectorView::AnnounceFocus, Qt::QueuedConnection);
}

void ConnectorView::focusOutEvent(QFocusEvent* event) {
  UpdatePin(channel::kLines[static_cast<std::size_t>(focused_line_)].pin);
  QWidget::focusOutEvent(event);
}

bool ConnectorView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const int pin = PinAt(help->pos());
    if (pin == 0) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), PinToolTip(pin), this,
                         Geometry().PinRect(pin).toAlignedRect());
    }
    return true;
  }
  return QWidget::event(event);
}

}  // namespace pins
