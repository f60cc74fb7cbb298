// The thirteen lines as a table: pin, name (velmoractl's) and level. A
// press on a data line's row, or Space on it, flips that line.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "port_watch.h"

namespace pins {

class LineTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kPin, kName, kLevel, kColumnCount };

  explicit LineTableModel(const PortWatch& watch, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  const PortWatch& watch_;
};

class LineTable : public QTableView {
  Q_OBJECT

 public:
  explicit LineTable(PortWatch& watch, QWidget* parent = nullptr);

  // The rectangle of row `line` (an index in channel::kLines) in the
  // viewport's coordinates.
  QRect RowRect(int line) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  PortWatch& watch_;
  LineTableModel model_;
};

}  // namespace pins
