#include "fitting_radio_style.h"

#include <QStyleOption>
#include <algorithm>

namespace window {

FittingRadioStyle::FittingRadioStyle(int size, QObject* parent) : size_(size) {
  setParent(parent);
}

int FittingRadioStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                   const QWidget* widget) const {
  const int size = QProxyStyle::pixelMetric(metric, option, widget);
  if (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight) {
    return std::min(size, size_);
  }
  return size;
}

// The focus frame belongs around the caption, which lies outside the
// button: drawn there it shows as a stray bar. Around the whole button, it
// frames the circle instead.
void FittingRadioStyle::drawControl(ControlElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  if (element != CE_RadioButton || button == nullptr || !(option->state & State_HasFocus)) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  QStyleOptionButton part = *button;
  part.rect = subElementRect(SE_RadioButtonIndicator, button, widget);
  proxy()->drawPrimitive(PE_IndicatorRadioButton, &part, painter, widget);
  part.rect = subElementRect(SE_RadioButtonContents, button, widget);
  proxy()->drawControl(CE_RadioButtonLabel, &part, painter, widget);
  QStyleOptionFocusRect frame;
  frame.QStyleOption::operator=(*option);
  proxy()->drawPrimitive(PE_FrameFocusRect, &frame, painter, widget);
}

}  // namespace window
