#include "pin_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPointer>
#include <QWindow>
#include <array>

#include "connector_view.h"
#include "pins_window.h"

namespace pins {
namespace {

const channel::Line& LineAt(int line) {
  return channel::kLines[static_cast<std::size_t>(line)];
}

// One line of the socket, a child of the socket's interface without an
// object of its own. Reading it changes nothing; only its action flips the
// line.
class PinAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  PinAccessible(ConnectorView* connector, int line) : connector_(connector), line_(line) {}

  bool isValid() const override { return !connector_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return connector_ ? connector_->window()->windowHandle() : nullptr;
  }
  QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(connector_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text t) const override {
    const channel::Line& line = LineAt(line_);
    const QString name = QLatin1String(line.name.data(), static_cast<qsizetype>(line.name.size()));
    switch (t) {
      case QAccessible::Name:
        return QStringLiteral("Pin %1 %2").arg(line.pin).arg(name);
      case QAccessible::Description:
        return Description();
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!connector_) {
      return {};
    }
    const QRect circle = connector_->PinRect(LineAt(line_).pin).toAlignedRect();
    return {connector_->mapToGlobal(circle.topLeft()), circle.size()};
  }

  QAccessible::Role role() const override { return QAccessible::CheckBox; }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!connector_) {
      state.invalid = true;
      return state;
    }
    state.checkable = true;
    state.checked = connector_->watch().LevelOf(line_) == Level::High;
    state.focusable = true;
    state.focused = connector_->hasFocus() && connector_->focusedLine() == line_;
    state.readOnly = !PortWatch::IsFlippable(line_);
    state.invisible = !connector_->isVisible();
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // A status line has no action at all, not an empty list of them.
    if (type == QAccessible::ActionInterface && PortWatch::IsFlippable(line_)) {
      return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
  }

  // Assistive tools offer either name for a check box; both are one press.
  // While the level is unknown there is nothing to turn round.
  QStringList actionNames() const override {
    if (!connector_ || connector_->watch().LevelOf(line_) == Level::Unknown) {
      return {};
    }
    return {toggleAction(), pressAction()};
  }

  void doAction(const QString& name) override {
    if (connector_ && (name == toggleAction() || name == pressAction())) {
      connector_->watch().Flip(line_);
    }
  }

  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == toggleAction() || name == pressAction()) {
      return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
    }
    return {};
  }

 private:
  QString Description() const {
    const bool output = PortWatch::IsFlippable(line_);
    if (!connector_ || connector_->watch().LevelOf(line_) == Level::Unknown) {
      return output ? QStringLiteral("Level unknown: the port is not read. An output.")
                    : QStringLiteral("Level unknown: the port is not read. An input.");
    }
    const QString level = LevelName(connector_->watch().LevelOf(line_));
    return output ? QStringLiteral("%1, an output: toggling turns it round").arg(level)
                  : QStringLiteral("%1, an input").arg(level);
  }

  QPointer<ConnectorView> connector_;
  int line_;
};

// The socket: its thirteen lines as children, in the order of
// channel::kLines. Qt's cache keeps the children; this interface hands them
// back to it when the socket goes.
class ConnectorAccessible : public QAccessibleWidget {
 public:
  explicit ConnectorAccessible(ConnectorView* connector)
      : QAccessibleWidget(connector, QAccessible::Grouping) {}

  ~ConnectorAccessible() override {
    for (const QAccessible::Id id : pin_ids_) {
      if (id != 0) {
        QAccessible::deleteAccessibleInterface(id);
      }
    }
  }

  int childCount() const override { return PortWatch::kLineCount; }

  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= PortWatch::kLineCount) {
      return nullptr;
    }
    QAccessible::Id& id = pin_ids_[static_cast<std::size_t>(index)];
    if (id == 0) {
      id = QAccessible::registerAccessibleInterface(new PinAccessible(Connector(), index));
    }
    return QAccessible::accessibleInterface(id);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int index = 0; index < PortWatch::kLineCount; ++index) {
      const QAccessible::Id id = pin_ids_[static_cast<std::size_t>(index)];
      if (id != 0 && QAccessible::accessibleInterface(id) == child) {
        return index;
      }
    }
    return -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    const int line = LineOnPin(Connector()->PinAt(Connector()->mapFromGlobal(QPoint(x, y))));
    return line >= 0 ? child(line) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    return Connector()->hasFocus() ? child(Connector()->focusedLine()) : nullptr;
  }

 private:
  ConnectorView* Connector() const { return static_cast<ConnectorView*>(widget()); }

  mutable std::array<QAccessible::Id, PortWatch::kLineCount> pin_ids_{};
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
  // A plain widget window is a "filler" to assistive tools; this one is the
  // program's frame.
  if (key == QLatin1String(PinsWindow::staticMetaObject.className())) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  if (key == QLatin1String(ConnectorView::staticMetaObject.className())) {
    return new ConnectorAccessible(static_cast<ConnectorView*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
  // Qt keeps its factories for the whole process; one entry is enough.
  [[maybe_unused]] static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
}

}  // namespace pins
