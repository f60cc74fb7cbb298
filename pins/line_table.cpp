#include "line_table.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace pins {

LineTableModel::LineTableModel(const PortWatch& watch, QObject* parent)
    : QAbstractTableModel(parent), watch_(watch) {
  connect(&watch_, &PortWatch::levelsChanged, this,
          [this](const QList<LineChange>& changes, const QTime&) {
            for (const LineChange& change : changes) {
              const QModelIndex cell = index(change.line, kLevel);
              emit dataChanged(cell, cell, {Qt::DisplayRole});
            }
          });
}

int LineTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : PortWatch::kLineCount;
}

int LineTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant LineTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= PortWatch::kLineCount) {
    return {};
  }
  const channel::Line& line = channel::kLines[static_cast<std::size_t>(index.row())];
  if (role == Qt::TextAlignmentRole && index.column() == kPin) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) {
    return {};
  }
  switch (index.column()) {
    case kPin:
      return line.pin;
    case kName:
      return QString(QLatin1String(line.name.data(), static_cast<qsizetype>(line.name.size())));
    case kLevel:
      return LevelName(watch_.LevelOf(index.row()));
    default:
      return {};
  }
}

QVariant LineTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return {};
  }
  switch (section) {
    case kPin:
      return QStringLiteral("Pin");
    case kName:
      return QStringLiteral("Line");
    case kLevel:
      return QStringLiteral("Level");
    default:
      return {};
  }
}

LineTable::LineTable(PortWatch& watch, QWidget* parent)
    : QTableView(parent), watch_(watch), model_(watch) {
  setObjectName(QStringLiteral("lines"));
  setModel(&model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);  // Tab leaves for the log
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setStretchLastSection(true);
  resizeColumnsToContents();
  // Every column whole, whatever share of the width the window gives.
  setMinimumWidth(horizontalHeader()->length() + 2 * frameWidth());
  // All thirteen rows without a scroll bar.
  setMinimumHeight(horizontalHeader()->sizeHint().height() +
                   PortWatch::kLineCount * verticalHeader()->defaultSectionSize() +
                   2 * frameWidth());
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(this, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
    if (PortWatch::IsFlippable(index.row())) {
      watch_.Flip(index.row());
    }
  });
}

QRect LineTable::RowRect(int line) const {
  const QModelIndex first = model_.index(line, 0);
  const QModelIndex last = model_.index(line, LineTableModel::kColumnCount - 1);
  return visualRect(first).united(visualRect(last));
}

void LineTable::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    if (!event->isAutoRepeat() && currentIndex().isValid() &&
        PortWatch::IsFlippable(currentIndex().row())) {
      watch_.Flip(currentIndex().row());
    }
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace pins
