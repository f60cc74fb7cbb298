/*
 * Shows the change log as a read-only list in fixed-width type and puts the selected rows on the
 * clipboard.
 */
#include "log_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <algorithm>

namespace pins {

LogView::LogView(ChangeLog& log, QWidget* parent) : QListView(parent) {
  setObjectName(QStringLiteral("log"));
  setModel(&log);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Lets the view take one row's size for all, so rows must not differ in height.
  setUniformItemSizes(true);
  QFont fixed = font();
  fixed.setFamily(QStringLiteral("monospace"));
  fixed.setStyleHint(QFont::Monospace);
  setFont(fixed);
}

QString LogView::SelectedText() const {
  QModelIndexList rows = selectionModel()->selectedRows();
  // The selection model promises no row order, so the rows are sorted.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QString text;
  for (const QModelIndex& row : rows) {
    text += row.data().toString() + u'\n';
  }
  return text;
}

void LogView::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) {
    // With nothing selected the clipboard keeps what it held.
    if (const QString text = SelectedText(); !text.isEmpty()) {
      QGuiApplication::clipboard()->setText(text);
    }
    return;
  }
  QListView::keyPressEvent(event);
}

}  // namespace pins
