#include "tooltip_on_focus.h"

#include <QEvent>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWidget>

namespace window {

ToolTipOnFocus::ToolTipOnFocus(QWidget* widget) : QObject(widget) {
  widget->setFocusPolicy(Qt::TabFocus);
  widget->installEventFilter(this);
  Describe(widget);
}

bool ToolTipOnFocus::eventFilter(QObject* watched, QEvent* event) {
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
    // A label that can take the focus lays its text out in a text document
    // of its own, in the application's font, which no control here uses:
    // for the failure line, hidden until a write fails, that cost peak
    // memory at every start (docs/performance.md, "Peak RSS", says how
    // much). So a hidden label is polished
    // without the focus, and takes it when it shows; the tab chain skips a
    // hidden widget anyway. The policy stays as it was when the tab order
    // was set up: with none, Qt would put it elsewhere.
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

// What the tooltip shows, without any markup it is written in, and without
// the word joiners that only keep a command on one line there: a screen
// reader would spell them out. Setting the description tells assistive
// tools of the change; setting a tooltip does not.
void ToolTipOnFocus::Describe(QWidget* widget) {
  const QString tip = widget->toolTip();
  QString text =
      Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
  text.remove(QChar(0x2060));
  widget->setAccessibleDescription(text);
}

void ToolTipOnFocus::Show(QWidget* widget) {
  if (!widget->toolTip().isEmpty()) {
    QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())), widget->toolTip(), widget);
  }
}

}  // namespace window
