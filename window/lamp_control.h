// One lamp as the keyboard and assistive tools see it: a stop in the tab
// chain and, to assistive tools, a check box (its interface is among the
// window's accessible interfaces). The window paints the lamp and takes every
// mouse press itself; this control draws only its focus mark.
#pragma once

#include <QWidget>

#include "lamp_panel.h"

namespace window {

class LampControl : public QWidget {
  Q_OBJECT

 public:
  // The margin around the lamp that holds the focus mark, in logical pixels.
  static constexpr int kFocusMargin = 3;

  // `place` is the lamp's rectangle in the parent; `lamp` is read, never
  // kept apart, so the fill colour stays the only record of the state.
  LampControl(const channel::Lamp& lamp, QRect place, QWidget* parent);

  bool Lit() const;
  // The lamp itself in this control's coordinates, without the margin.
  QRect LampRect() const;

  // What Space and the accessible actions do: ask for the lamp's press.
  void Press();
  // Tells assistive tools that the lamp has been switched.
  void AnnounceToggle();

 signals:
  void pressed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const channel::Lamp& lamp_;
};

}  // namespace window
