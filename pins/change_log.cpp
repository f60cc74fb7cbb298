#include "change_log.h"

namespace pins {

QString ChangeText(const QTime& at, const channel::Line& line, Level level) {
  return QStringLiteral("%1  pin %2  %3  %4")
      .arg(at.toString(QStringLiteral("HH:mm:ss.zzz")))
      .arg(line.pin)
      .arg(LineName(line))
      .arg(LevelName(level));
}

ChangeLog::ChangeLog(QObject* parent) : QAbstractListModel(parent) {}

void ChangeLog::Add(const QList<LineChange>& changes, const QTime& at) {
  QList<QString> added;
  for (const LineChange& change : changes) {
    if (change.level != Level::Unknown && change.was != Level::Unknown) {
      added.append(
          ChangeText(at, channel::kLines[static_cast<std::size_t>(change.line)], change.level));
    }
  }
  if (added.isEmpty()) {
    return;
  }
  // More than a whole log at once keeps the first kMaxRows.
  if (added.size() > kMaxRows) {
    added.resize(kMaxRows);
  }
  const int count = static_cast<int>(added.size());
  beginInsertRows(QModelIndex(), 0, count - 1);
  rows_.insert(rows_.begin(), added.begin(), added.end());
  endInsertRows();
  const int rows = static_cast<int>(rows_.size());
  if (rows > kMaxRows) {
    beginRemoveRows(QModelIndex(), kMaxRows, rows - 1);
    rows_.resize(kMaxRows);
    endRemoveRows();
  }
}

int ChangeLog::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ChangeLog::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) ||
      (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
    return {};
  }
  return rows_[static_cast<std::size_t>(index.row())];
}

}  // namespace pins
