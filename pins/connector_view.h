// The port's DB-25 socket, drawn as one faces it at the back of the PC:
// every pin with its number, the thirteen lines by their level (a filled
// circle marked H when high, an open one marked L when low, a dashed one
// marked ? while unknown), the control pins crossed out as not offered and
// the ground pins with the ground sign. A press on a data pin, or Space on
// the focused one, flips it; the arrow keys move the focus between the
// lines' pins. Only a changed pin is drawn again. To assistive tools each
// line is a check box of its own (pin_accessibility.h), told of as its
// level changes.
#pragma once

#include <QRectF>
#include <QWidget>

#include "connector_geometry.h"
#include "port_watch.h"

namespace pins {

class ConnectorView : public QWidget {
  Q_OBJECT

 public:
  explicit ConnectorView(PortWatch& watch, QWidget* parent = nullptr);

  // The line under the drawing that says which face is drawn; also the
  // socket's name to assistive tools, which the window gives it.
  static QString Caption();

  // The circle of `pin` (1 to 25) in this widget's logical pixels.
  QRectF PinRect(int pin) const;
  // The pin at `point`, 0 for none.
  int PinAt(QPointF point) const;
  // The index in channel::kLines of the line whose pin has the focus.
  int focusedLine() const { return focused_line_; }
  void SetFocusedLine(int line);
  PortWatch& watch() const { return watch_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return false; }

  // The tooltip of `pin`: its line and level, or why it is not offered.
  QString PinToolTip(int pin) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

 private:
  ConnectorGeometry Geometry() const;
  void UpdatePin(int pin);
  void OnLevelsChanged(const QList<LineChange>& changes);
  void MoveFocus(int key);
  // Tells assistive tools that the focused line's check box has the focus.
  void AnnounceFocus();

  PortWatch& watch_;
  int focused_line_ = 0;
};

}  // namespace pins
