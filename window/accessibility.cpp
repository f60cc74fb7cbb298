#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QLabel>
#include <QRadioButton>

#include "lamp_control.h"

namespace window {
namespace {

// A radio button whose own caption is hidden is named by the label that has
// it as buddy, read afresh at every question, so a label given another
// address renames its button. Qt's own radio interface would read the
// hidden caption.
class RadioAccessible : public QAccessibleWidget {
 public:
  explicit RadioAccessible(QRadioButton* radio)
      : QAccessibleWidget(radio, QAccessible::RadioButton) {}

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !Radio()->accessibleName().isEmpty()) {
      return QAccessibleWidget::text(t);
    }
    if (const QLabel* label = Label()) {
      return label->text();
    }
    return Radio()->text();
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = Radio()->isChecked();
    state.pressed = Radio()->isDown();
    return state;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (Radio()->isEnabled()) {
      names << toggleAction();
    }
    return names + QAccessibleWidget::actionNames();
  }

  // Selecting as a click does, so the window hears of it as of a click.
  void doAction(const QString& name) override {
    if (name != toggleAction()) {
      QAccessibleWidget::doAction(name);
    } else if (Radio()->isEnabled()) {
      Radio()->click();
    }
  }

 private:
  QRadioButton* Radio() const { return static_cast<QRadioButton*>(widget()); }

  const QLabel* Label() const {
    const QWidget* parent = Radio()->parentWidget();
    if (parent == nullptr) {
      return nullptr;
    }
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      if (label->buddy() == Radio()) {
        return label;
      }
    }
    return nullptr;
  }
};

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

}  // namespace

QAccessibleInterface* AccessibleInterface(const QString& key, QObject* object,
                                          const QMetaObject& frame) {
  // A plain widget window is a "filler" to assistive tools; this one is the
  // program's frame.
  if (key == QLatin1String(frame.className())) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  if (key == QLatin1String(QRadioButton::staticMetaObject.className())) {
    return new RadioAccessible(static_cast<QRadioButton*>(object));
  }
  if (key == QLatin1String(LampControl::staticMetaObject.className())) {
    return new LampAccessible(static_cast<LampControl*>(object));
  }
  return nullptr;
}

}  // namespace window
