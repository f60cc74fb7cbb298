#include "lamp_control.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>

namespace window {

LampControl::LampControl(const channel::Lamp& lamp, QRect place, QWidget* parent)
    : QWidget(parent), lamp_(lamp) {
  setGeometry(place.adjusted(-kFocusMargin, -kFocusMargin, kFocusMargin, kFocusMargin));
  // The window takes every press on its surface itself, at the point
  // pressed; and a press then never moves the focus to a lamp.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::TabFocus);
}

bool LampControl::Lit() const {
  return lamp_.fill != channel::kWhite;  // as output_byte counts it
}

QRect LampControl::LampRect() const {
  return rect().adjusted(kFocusMargin, kFocusMargin, -kFocusMargin, -kFocusMargin);
}

void LampControl::Press() {
  emit pressed();
}

void LampControl::AnnounceToggle() {
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void LampControl::paintEvent(QPaintEvent* /*event*/) {
  if (!hasFocus()) {
    return;  // the lamp shows through, exactly as without this control
  }
  // A ring in the margin, a pixel clear of the lamp's border: the fill and
  // the border stay as they are.
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusMargin - 1));
  painter.setBrush(Qt::NoBrush);
  const qreal half = (kFocusMargin - 1) / 2.0;
  painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}

void LampControl::keyPressEvent(QKeyEvent* event) {
  // One press per key press, as one per mouse press: a held key does not repeat it.
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && !event->isAutoRepeat()) {
    Press();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace window
