// The change log as a list, newest first; its rows can be selected and
// copied as text (Ctrl+C), one row a line, top to bottom.
#pragma once

#include <QListView>

#include "change_log.h"

namespace pins {

class LogView : public QListView {
  Q_OBJECT

 public:
  explicit LogView(ChangeLog& log, QWidget* parent = nullptr);

  // The selected rows' texts, top to bottom, each ending in a new line.
  QString SelectedText() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace pins
