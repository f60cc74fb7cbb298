#include "pins_window.h"

#include <QBoxLayout>
#include <QEvent>
#include <QWindow>

#include "hex.h"
#include "pin_accessibility.h"

namespace pins {

QString WindowTitle(std::uint16_t base, const std::optional<std::string>& kernel_name) {
  QString title = QStringLiteral("Velmora pins - ") + QString::fromStdString(velmora::Hex(base));
  if (kernel_name) {
    title += QStringLiteral(" (") + QString::fromStdString(*kernel_name) + u')';
  }
  return title;
}

PinsWindow::PinsWindow(const channel::PortLibrary& library, std::uint16_t base,
                       const std::optional<std::string>& kernel_name, QWidget* parent)
    : QWidget(parent), watch_(library, base) {
  InstallAccessibleInterfaces();
  setObjectName(QStringLiteral("pins_window"));
  setWindowTitle(WindowTitle(base, kernel_name));

  failure_line_ = new QLabel(this);
  failure_line_->setObjectName(QStringLiteral("failure"));
  failure_line_->setWordWrap(true);
  failure_line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  failure_line_->hide();
  connector_ = new ConnectorView(watch_, this);
  lines_ = new LineTable(watch_, this);
  log_view_ = new LogView(log_, this);

  auto* below = new QHBoxLayout;
  below->addWidget(lines_, 1);
  below->addWidget(log_view_, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(failure_line_);
  layout->addWidget(connector_, 3);
  layout->addLayout(below, 2);
  setTabOrder(connector_, lines_);
  setTabOrder(lines_, log_view_);

  connect(&watch_, &PortWatch::levelsChanged, &log_, &ChangeLog::Add);
  connect(&watch_, &PortWatch::failureChanged, this, &PinsWindow::ShowFailure);
  resize(600, 480);
  // The parts are named from the event loop. The first name given starts the
  // toolkit's bridge to assistive tools, some milliseconds of calls on the
  // session bus: given here, it would start before the window is even asked
  // to be mapped; this way it starts as show() tells of the window, after
  // that request, and runs while the X server maps the window.
  QMetaObject::invokeMethod(this, &PinsWindow::NameParts, Qt::QueuedConnection);
}

void PinsWindow::NameParts() {
  connector_->setAccessibleName(ConnectorView::Caption());
  lines_->setAccessibleName(QStringLiteral("Lines"));
  log_view_->setAccessibleName(QStringLiteral("Changes"));
}

void PinsWindow::ShowFailure(const QString& sentence) {
  failure_line_->setText(sentence);
  failure_line_->setVisible(!sentence.isEmpty());
}

void PinsWindow::UpdateActive() {
  QWindow* window = windowHandle();
  if (window != nullptr && !filtering_window_) {
    window->installEventFilter(this);
    filtering_window_ = true;
  }
  const bool exposed = window != nullptr && window->isExposed();
  watch_.SetActive(isVisible() && !isMinimized() && exposed);
}

void PinsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdateActive();
}

void PinsWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  UpdateActive();
}

void PinsWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    UpdateActive();
  }
}

bool PinsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose) {
    // After the window has taken the exposure in.
    const bool result = QWidget::eventFilter(watched, event);
    UpdateActive();
    return result;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace pins
