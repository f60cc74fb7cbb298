#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolTip>

#include "form1.h"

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

QAccessibleInterface* WindowInterface(const QString& key, QObject* object) {
  // A plain widget window is a "filler" to assistive tools; this one is the
  // program's frame.
  if (key == QLatin1String(Form1::staticMetaObject.className())) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  if (key == QLatin1String(QRadioButton::staticMetaObject.className())) {
    return new RadioAccessible(static_cast<QRadioButton*>(object));
  }
  return nullptr;
}

class ToolTipOnFocus : public QObject {
 public:
  explicit ToolTipOnFocus(QWidget* widget) : QObject(widget) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::FocusIn:
        Show(widget);
        break;
      // A tooltip goes at any key, also at the release of the Tab that
      // brought the focus here; it comes back when that key is up.
      case QEvent::KeyRelease:
        if (!QToolTip::isVisible()) {
          Show(widget);
        }
        break;
      case QEvent::FocusOut:
        QToolTip::hideText();
        break;
      // A label that can take the focus lays its text out in a text
      // document of its own, in the application's font, which no control
      // here uses: for the failure line, hidden until a write fails, that
      // cost some 0.6 MiB of peak memory at every start. So a hidden label
      // is polished without the focus, and takes it when it shows; the tab
      // chain skips a hidden widget anyway. The policy stays as it was when
      // the tab order was set up: with none, Qt would put it elsewhere.
      case QEvent::Polish:
        if (widget->isHidden()) {
          widget->setFocusPolicy(Qt::NoFocus);
        }
        break;
      case QEvent::Show:
        widget->setFocusPolicy(Qt::TabFocus);
        break;
      case QEvent::Hide:
        QToolTip::hideText();
        widget->setFocusPolicy(Qt::NoFocus);
        break;
      case QEvent::ToolTipChange:
        Describe(widget);
        if (widget->hasFocus()) {
          Show(widget);
        }
        break;
      default:
        break;
    }
    return false;
  }

 public:
  // What the tooltip shows, without any markup it is written in, and
  // without the word joiners that only keep a command on one line there: a
  // screen reader would spell them out. Setting the description tells
  // assistive tools of the change; setting a tooltip does not.
  static void Describe(QWidget* widget) {
    const QString tip = widget->toolTip();
    QString text =
        Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    text.remove(QChar(0x2060));
    widget->setAccessibleDescription(text);
  }

 private:
  static void Show(QWidget* widget) {
    if (!widget->toolTip().isEmpty()) {
      QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())), widget->toolTip(),
                         widget);
    }
  }
};

}  // namespace

void InstallAccessibleInterfaces() {
  [[maybe_unused]] static const bool installed = [] {
    QAccessible::installFactory(&WindowInterface);
    return true;
  }();
}

void ShowToolTipOnFocus(QWidget* widget) {
  widget->setFocusPolicy(Qt::TabFocus);
  widget->installEventFilter(new ToolTipOnFocus(widget));
  ToolTipOnFocus::Describe(widget);
}

}  // namespace window
