// The thirteen lines as a table: pin, name (velmoractl's) and level, under
// a heading row. A press on a data line's row, or Space on the current row,
// flips that line; Up, Down, Home and End move the current row.
//
// Drawn by the widget itself rather than by an item view: the rows never
// scroll, sort or edit, and the toolkit's table with its two headers,
// scroll bars and selection model took longer to make than the rest of the
// window together, before its first frame.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include "port_watch.h"

namespace pins {

class LineTable : public QWidget {
  Q_OBJECT

 public:
  // Object name "lines".
  explicit LineTable(PortWatch& watch, QWidget* parent = nullptr);

  // The row of `line` (an index in channel::kLines), in the widget's
  // coordinates.
  QRect RowRect(int line) const;
  // The texts of its cells: "2", "d0", "low".
  QStringList RowTexts(int line) const;
  // The row Space flips and the keyboard moves; -1 before any.
  int currentLine() const { return current_line_; }
  void SetCurrentLine(int line);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Columns {
    int pin = 0, name = 0, level = 0;  // their widths
  };
  Columns ColumnWidths() const;
  int RowHeight() const;
  void UpdateRow(int line);
  void OnLevelsChanged(const QList<LineChange>& changes);

  PortWatch& watch_;
  int current_line_ = -1;
};

}  // namespace pins
