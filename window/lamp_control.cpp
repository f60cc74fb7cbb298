#include "lamp_control.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>

namespace window {
namespace {

// A check box whose checked state is the lamp's. Its name comes from the
// caption that names the lamp as its buddy, as Qt names any widget by its
// label. Reading it changes nothing; only its actions press the lamp.
class LampAccessible : public QAccessibleWidget {
 public:
  explicit LampAccessible(LampControl* lamp) : QAccessibleWidget(lamp, QAccessible::CheckBox) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = Lamp()->Lit();
    return state;
  }

  // The lamp, not the margin of its focus mark.
  QRect rect() const override {
    const QRect lamp = Lamp()->LampRect();
    return {Lamp()->mapToGlobal(lamp.topLeft()), lamp.size()};
  }

  // Assistive tools offer either name for a check box; both are one press.
  QStringList actionNames() const override {
    QStringList names;
    if (Lamp()->isEnabled()) {
      names << toggleAction() << pressAction();
    }
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    if (!Lamp()->isEnabled()) {
      return;
    }
    if (name == toggleAction() || name == pressAction()) {
      Lamp()->Press();
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == toggleAction() || name == pressAction()) {
      return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
    }
    return QAccessibleWidget::keyBindingsForAction(name);
  }

 private:
  LampControl* Lamp() const { return static_cast<LampControl*>(widget()); }
};

QAccessibleInterface* LampInterface(const QString& key, QObject* object) {
  if (key == QLatin1String(LampControl::staticMetaObject.className())) {
    return new LampAccessible(static_cast<LampControl*>(object));
  }
  return nullptr;
}

}  // namespace

LampControl::LampControl(const channel::Lamp& lamp, QRect place, QWidget* parent)
    : QWidget(parent), lamp_(lamp) {
  // Qt keeps its factories for the whole process; one entry is enough.
  [[maybe_unused]] static const bool installed = [] {
    QAccessible::installFactory(&LampInterface);
    return true;
  }();
  setGeometry(place.adjusted(-kFocusMargin, -kFocusMargin, kFocusMargin, kFocusMargin));
  // The window takes every press on its surface itself, at the point
  // pressed; and a press then never moves the focus to a lamp.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::TabFocus);
}

bool LampControl::Lit() const {
  return lamp_.BackColor != channel::kWhite;  // as Broj counts it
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
