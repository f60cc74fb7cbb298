/*
 * Paints the table and turns presses and keys into a new current row or a flip. Positions follow
 * from the font's height and the frame's width, and painting, hit testing and partial updates must
 * agree on them. A flip does not touch the drawing here: rows are drawn again when PortWatch emits
 * levelsChanged, and paintEvent then reads their levels from the watch. The current row is the
 * table's own state, and SetCurrentLine is the one place that changes it.
 */
#include "line_table.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace pins {
namespace {

constexpr int kFrame = 1;    // the border's width
constexpr int kPadding = 6;  // either side of a cell's text

const channel::Line& LineAt(int line) {
  return channel::kLines[static_cast<std::size_t>(line)];
}

const QString& Heading(int column) {
  static const QString headings[] = {QStringLiteral("Pin"), QStringLiteral("Line"),
                                     QStringLiteral("Level")};
  return headings[column];
}

}  // namespace

LineTable::LineTable(PortWatch& watch, QWidget* parent) : QWidget(parent), watch_(watch) {
  setObjectName(QStringLiteral("lines"));
  setFocusPolicy(Qt::StrongFocus);
  // Qt skips clearing the background, so paintEvent must fill the whole exposed area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&watch_, &PortWatch::levelsChanged, this,
          [this](const QList<LineChange>& changes, const QTime&) { OnLevelsChanged(changes); });
}

LineTable::Columns LineTable::ColumnWidths() const {
  const QFontMetrics metrics = fontMetrics();
  Columns columns;
  columns.pin = std::max(metrics.horizontalAdvance(Heading(0)),
                         metrics.horizontalAdvance(QStringLiteral("25")));
  columns.name = metrics.horizontalAdvance(Heading(1));
  for (const channel::Line& line : channel::kLines) {
    columns.name = std::max(columns.name, metrics.horizontalAdvance(LineName(line)));
  }
  columns.level = metrics.horizontalAdvance(Heading(2));
  for (const Level level : {Level::Low, Level::High, Level::Unknown}) {
    columns.level = std::max(columns.level, metrics.horizontalAdvance(LevelName(level)));
  }
  // Padding goes on both sides: a text 30 pixels wide gets a column of 42.
  columns.pin += 2 * kPadding;
  columns.name += 2 * kPadding;
  columns.level += 2 * kPadding;
  return columns;
}

int LineTable::RowHeight() const {
  return fontMetrics().height() + 6;
}

QSize LineTable::minimumSizeHint() const {
  // Every column whole and all thirteen rows under the heading.
  const Columns columns = ColumnWidths();
  return {columns.pin + columns.name + columns.level + 2 * kFrame,
          (PortWatch::kLineCount + 1) * RowHeight() + 2 * kFrame};
}

QSize LineTable::sizeHint() const {
  return minimumSizeHint();
}

QRect LineTable::RowRect(int line) const {
  const int height = RowHeight();
  return {kFrame, kFrame + (line + 1) * height, width() - 2 * kFrame, height};
}

QStringList LineTable::RowTexts(int line) const {
  const channel::Line& which = LineAt(line);
  return {QString::number(which.pin), LineName(which), LevelName(watch_.LevelOf(line))};
}

void LineTable::SetCurrentLine(int line) {
  // Refusing lines out of range is what stops Up and Down at the ends without wrapping.
  if (line < 0 || line >= PortWatch::kLineCount || line == current_line_) {
    return;
  }
  // The old row is marked before its number is overwritten; painting comes later and sees the new
  // one.
  if (current_line_ >= 0) {
    UpdateRow(current_line_);
  }
  current_line_ = line;
  UpdateRow(current_line_);
  // The child number is the line itself, so the accessible rows must keep the order of
  // channel::kLines.
  if (hasFocus()) {
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(current_line_);
    QAccessible::updateAccessibility(&event);
  }
}

void LineTable::UpdateRow(int line) {
  update(RowRect(line));
}

void LineTable::OnLevelsChanged(const QList<LineChange>& changes) {
  for (const LineChange& change : changes) {
    UpdateRow(change.line);
  }
}

void LineTable::paintEvent(QPaintEvent* event) {
  const QPalette& colors = palette();
  const Columns columns = ColumnWidths();
  const int height = RowHeight();
  QPainter painter(this);
  painter.fillRect(event->rect(), colors.base());
  // Pin numbers to the right, as numbers stand; the level column takes what
  // width is left.
  const auto draw_row = [&](const QRect& row, const QStringList& texts) {
    const int x_name = row.left() + columns.pin;
    const int x_level = x_name + columns.name;
    painter.drawText(QRect(row.left(), row.top(), columns.pin - kPadding, height),
                     Qt::AlignRight | Qt::AlignVCenter, texts[0]);
    painter.drawText(QRect(x_name + kPadding, row.top(), columns.name - 2 * kPadding, height),
                     Qt::AlignLeft | Qt::AlignVCenter, texts[1]);
    painter.drawText(QRect(x_level + kPadding, row.top(), row.right() - x_level - kPadding, height),
                     Qt::AlignLeft | Qt::AlignVCenter, texts[2]);
  };
  const QRect heading(kFrame, kFrame, width() - 2 * kFrame, height);
  if (event->rect().intersects(heading)) {
    painter.fillRect(heading, colors.button());
    painter.setPen(colors.color(QPalette::ButtonText));
    draw_row(heading, {Heading(0), Heading(1), Heading(2)});
    painter.setPen(colors.color(QPalette::Mid));
    painter.drawLine(heading.bottomLeft(), heading.bottomRight());
  }
  for (int line = 0; line < PortWatch::kLineCount; ++line) {
    const QRect row = RowRect(line);
    if (!event->rect().intersects(row)) {
      continue;
    }
    // The highlight depends on focus as well, which is why both focus handlers redraw the current
    // row.
    if (line == current_line_ && hasFocus()) {
      painter.fillRect(row, colors.highlight());
      painter.setPen(colors.color(QPalette::HighlightedText));
    } else {
      painter.setPen(colors.color(QPalette::Text));
    }
    draw_row(row, RowTexts(line));
  }
  painter.setPen(colors.color(QPalette::Mid));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen draws the right and bottom edges just outside the rectangle given, so it is
  // shrunk by one to stay inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void LineTable::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const int y = static_cast<int>(event->position().y()) - kFrame;
  const int line = y / RowHeight() - 1;
  if (y < 0 || line < 0 || line >= PortWatch::kLineCount) {
    return;
  }
  SetCurrentLine(line);
  // A press on a line that cannot be flipped still makes it current.
  if (PortWatch::IsFlippable(line)) {
    watch_.Flip(line);
  }
}

void LineTable::keyPressEvent(QKeyEvent* event) {
  const int current = std::max(current_line_, 0);
  switch (event->key()) {
    case Qt::Key_Up:
      SetCurrentLine(current - 1);
      return;
    case Qt::Key_Down:
      SetCurrentLine(current_line_ + 1);
      return;
    case Qt::Key_Home:
      SetCurrentLine(0);
      return;
    case Qt::Key_End:
      SetCurrentLine(PortWatch::kLineCount - 1);
      return;
    case Qt::Key_Space:
      // Holding Space down flips once, not at the key's repeat rate.
      if (!event->isAutoRepeat() && current_line_ >= 0 && PortWatch::IsFlippable(current_line_)) {
        watch_.Flip(current_line_);
      }
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void LineTable::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (current_line_ < 0) {
    SetCurrentLine(0);
  } else {
    UpdateRow(current_line_);
  }
}

void LineTable::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (current_line_ >= 0) {
    UpdateRow(current_line_);
  }
}

void LineTable::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Column widths and row height are measured from the font, so the layout must ask for the size
  // again and every row be redrawn.
  if (event->type() == QEvent::FontChange) {
    updateGeometry();
    update();
  }
}

}  // namespace pins
