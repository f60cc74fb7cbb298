// The style of the window's radio buttons, which are laid out a pixel lower
// than the circle of Qt's usual styles.
#pragma once

#include <QProxyStyle>

namespace window {

// Draws the radio's circle at most `size` pixels across, so that a button of
// that height keeps its bottom row, and puts the focus frame round the whole
// button, where the caption (hidden outside it) would leave a stray bar.
class FittingRadioStyle : public QProxyStyle {
 public:
  // Owned by `parent`, which must outlive every widget that uses the style.
  FittingRadioStyle(int size, QObject* parent);

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;

 private:
  int size_;
};

}  // namespace window
