// The changes of the lines' levels, newest first, one row per line that
// changed, at most kMaxRows; each row's text as it is shown and copied:
//   14:03:07.412  pin 10  ack  low
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QTime>
#include <deque>

#include "port_watch.h"

namespace pins {

// The row of one change: local time to the millisecond, pin, line, level.
QString ChangeText(const QTime& at, const channel::Line& line, Level level);

class ChangeLog : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kMaxRows = 1000;

  explicit ChangeLog(QObject* parent = nullptr);

  // A row for each of `changes` from one known level to the other; a line
  // that becomes or stops being unknown (the port failed, or is read again)
  // has no row. The first of `changes` ends up on top.
  void Add(const QList<LineChange>& changes, const QTime& at);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::deque<QString> rows_;  // newest first
};

}  // namespace pins
