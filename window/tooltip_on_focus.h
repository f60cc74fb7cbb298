// A tooltip that a keyboard user can bring up, and a screen reader read.
#pragma once

#include <QObject>

class QWidget;

namespace window {

// Puts `widget` in the tab chain while it shows, and shows its tooltip while
// it has the focus. Its accessible description follows its tooltip, as plain
// text. Made as a child of `widget`, which owns it.
class ToolTipOnFocus : public QObject {
 public:
  explicit ToolTipOnFocus(QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static void Describe(QWidget* widget);
  static void Show(QWidget* widget);
};

}  // namespace window
