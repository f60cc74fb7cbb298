#include "pin_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPointer>
#include <QWindow>
#include <array>

#include "connector_view.h"
#include "line_table.h"
#include "pins_window.h"

namespace pins {
namespace {

const channel::Line& LineAt(int line) {
  return channel::kLines[static_cast<std::size_t>(line)];
}

// One of the thirteen lines as a child of a widget's interface, without an
// object of its own: a pin of the socket or a row of the lines' table.
// Reading it changes nothing.
class LineChildAccessible : public QAccessibleInterface {
 public:
  LineChildAccessible(QWidget* owner, int line) : owner_(owner), line_(line) {}

  bool isValid() const override { return !owner_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
  QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(owner_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}

 protected:
  // `area` in the owner's coordinates, on the screen.
  QRect OnScreen(const QRect& area) const {
    return owner_ ? QRect(owner_->mapToGlobal(area.topLeft()), area.size()) : QRect();
  }

  QPointer<QWidget> owner_;
  int line_;
};

// A line as a check box where its pin is drawn; a data line's action flips
// it.
class PinAccessible : public LineChildAccessible, public QAccessibleActionInterface {
 public:
  PinAccessible(ConnectorView* connector, int line) : LineChildAccessible(connector, line) {}

  QString text(QAccessible::Text t) const override {
    const channel::Line& line = LineAt(line_);
    switch (t) {
      case QAccessible::Name:
        return QStringLiteral("Pin %1 %2").arg(line.pin).arg(LineName(line));
      case QAccessible::Description:
        return Description();
      default:
        return {};
    }
  }
  QRect rect() const override {
    const ConnectorView* connector = Connector();
    return connector ? OnScreen(connector->PinRect(LineAt(line_).pin).toAlignedRect()) : QRect();
  }

  QAccessible::Role role() const override { return QAccessible::CheckBox; }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!Connector()) {
      state.invalid = true;
      return state;
    }
    state.checkable = true;
    state.checked = Connector()->watch().LevelOf(line_) == Level::High;
    state.focusable = true;
    state.focused = Connector()->hasFocus() && Connector()->focusedLine() == line_;
    state.readOnly = !PortWatch::IsFlippable(line_);
    state.invisible = !Connector()->isVisible();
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
    if (!Connector() || Connector()->watch().LevelOf(line_) == Level::Unknown) {
      return {};
    }
    return {toggleAction(), pressAction()};
  }

  void doAction(const QString& name) override {
    if (Connector() && (name == toggleAction() || name == pressAction())) {
      Connector()->watch().Flip(line_);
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
    if (!Connector() || Connector()->watch().LevelOf(line_) == Level::Unknown) {
      return output ? QStringLiteral("Level unknown: the port is not read. An output.")
                    : QStringLiteral("Level unknown: the port is not read. An input.");
    }
    const QString level = LevelName(Connector()->watch().LevelOf(line_));
    return output ? QStringLiteral("%1, an output: toggling turns it round").arg(level)
                  : QStringLiteral("%1, an input").arg(level);
  }

  ConnectorView* Connector() const { return static_cast<ConnectorView*>(owner_.data()); }
};

// A row of the lines' table, a list item named by its cells.
class RowAccessible : public LineChildAccessible {
 public:
  RowAccessible(LineTable* table, int line) : LineChildAccessible(table, line) {}

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !Table()) {
      return {};
    }
    const QStringList cells = Table()->RowTexts(line_);
    return QStringLiteral("Pin %1 %2: %3").arg(cells[0], cells[1], cells[2]);
  }

  QRect rect() const override { return Table() ? OnScreen(Table()->RowRect(line_)) : QRect(); }

  QAccessible::Role role() const override { return QAccessible::ListItem; }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!Table()) {
      state.invalid = true;
      return state;
    }
    state.focusable = true;
    state.selectable = true;
    state.selected = Table()->currentLine() == line_;
    state.focused = Table()->hasFocus() && state.selected;
    state.readOnly = true;
    state.invisible = !Table()->isVisible();
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }

 private:
  LineTable* Table() const { return static_cast<LineTable*>(owner_.data()); }
};

// A widget's thirteen lines as its interface's children, in the order of
// channel::kLines, made when first asked for. Qt's cache keeps them; they
// are handed back to it when the widget goes.
template <typename Widget, typename Child>
class LinesAccessible : public QAccessibleWidget {
 public:
  LinesAccessible(Widget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  ~LinesAccessible() override {
    for (const QAccessible::Id id : ids_) {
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
    QAccessible::Id& id = ids_[static_cast<std::size_t>(index)];
    if (id == 0) {
      id = QAccessible::registerAccessibleInterface(new Child(Owner(), index));
    }
    return QAccessible::accessibleInterface(id);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int index = 0; index < PortWatch::kLineCount; ++index) {
      const QAccessible::Id id = ids_[static_cast<std::size_t>(index)];
      if (id != 0 && QAccessible::accessibleInterface(id) == child) {
        return index;
      }
    }
    return -1;
  }

 protected:
  Widget* Owner() const { return static_cast<Widget*>(widget()); }

 private:
  mutable std::array<QAccessible::Id, PortWatch::kLineCount> ids_{};
};

// The socket: a grouping of the lines' check boxes.
class ConnectorAccessible : public LinesAccessible<ConnectorView, PinAccessible> {
 public:
  explicit ConnectorAccessible(ConnectorView* connector)
      : LinesAccessible(connector, QAccessible::Grouping) {}

  QAccessibleInterface* childAt(int x, int y) const override {
    const int line = LineOnPin(Owner()->PinAt(Owner()->mapFromGlobal(QPoint(x, y))));
    return line >= 0 ? child(line) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    return Owner()->hasFocus() ? child(Owner()->focusedLine()) : nullptr;
  }
};

// The lines' table: a list of its rows.
class LineTableAccessible : public LinesAccessible<LineTable, RowAccessible> {
 public:
  explicit LineTableAccessible(LineTable* table) : LinesAccessible(table, QAccessible::List) {}

  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = Owner()->mapFromGlobal(QPoint(x, y));
    for (int line = 0; line < PortWatch::kLineCount; ++line) {
      if (Owner()->RowRect(line).contains(at)) {
        return child(line);
      }
    }
    return nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    return Owner()->hasFocus() && Owner()->currentLine() >= 0 ? child(Owner()->currentLine())
                                                              : nullptr;
  }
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
  if (key == QLatin1String(LineTable::staticMetaObject.className())) {
    return new LineTableAccessible(static_cast<LineTable*>(object));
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
