// The window of the port's pins: the failure line (the library's sentence,
// hidden while the port is read), the socket, the lines' table and the log
// of changes. The port is read only while the window is shown and not
// minimised; nothing is written but a flip asked for.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "change_log.h"
#include "connector_view.h"
#include "line_table.h"
#include "log_view.h"
#include "port_watch.h"

namespace pins {

// "Velmora pins - 0x378", and " (parport0)" after it where the kernel
// knows the port by that name.
QString WindowTitle(std::uint16_t base, const std::optional<std::string>& kernel_name);

class PinsWindow : public QWidget {
  Q_OBJECT

 public:
  // Object names: "pins_window", and its parts "failure", "connector",
  // "lines" and "log".
  PinsWindow(const channel::PortLibrary& library, std::uint16_t base,
             const std::optional<std::string>& kernel_name, QWidget* parent = nullptr);

  PortWatch& watch() { return watch_; }
  ChangeLog& log() { return log_; }
  ConnectorView& connector() { return *connector_; }
  LineTable& lines() { return *lines_; }
  LogView& log_view() { return *log_view_; }
  QLabel& failure_line() { return *failure_line_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateActive();
  void NameParts();
  void ShowFailure(const QString& sentence);

  PortWatch watch_;
  ChangeLog log_;
  QLabel* failure_line_ = nullptr;
  ConnectorView* connector_ = nullptr;
  LineTable* lines_ = nullptr;
  LogView* log_view_ = nullptr;
  bool filtering_window_ = false;
};

}  // namespace pins
