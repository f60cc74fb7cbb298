// MainWindow without a mouse: its accessible objects as Qt hands them to a
// screen reader (roles, names, states, relations, actions), the tab chain,
// Space on a lamp, the focus marks, and the failure line's message. The
// recording port library stands in for the port, so each test checks the
// writes that really left the program.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>
#include <QWindow>
#include <memory>
#include <optional>

#include "lamp_control.h"
#include "main_window.h"
#include "support/window_writes.h"

using window::MainWindow;

namespace {

using testing_support::Write;
using testing_support::Writes;

const QStringList kCaptions{"Kanal1", "Kanal2", "Kanal3"};

// The lamp index in lamps of each caption, left to right.
constexpr int kLeftToRight[3] = {2, 1, 0};

QAccessibleInterface* Accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// The objects a relation ties to `object`.
QList<QObject*> Related(QObject* object, QAccessible::Relation relation) {
  QList<QObject*> related;
  for (const auto& [other, kind] : Accessible(object)->relations(relation)) {
    related.append(other->object());
  }
  return related;
}

// Reads everything a screen reader may ask of an object and its children.
int ReadTree(QAccessibleInterface* iface) {
  int read = 1;
  for (int t = QAccessible::Name; t <= QAccessible::Accelerator; ++t) {
    (void)iface->text(static_cast<QAccessible::Text>(t));
  }
  (void)iface->role();
  (void)iface->state();
  (void)iface->rect();
  (void)iface->relations();
  (void)iface->focusChild();
  if (QAccessibleActionInterface* actions = iface->actionInterface()) {
    for (const QString& name : actions->actionNames()) {
      (void)actions->localizedActionName(name);
      (void)actions->localizedActionDescription(name);
      (void)actions->keyBindingsForAction(name);
    }
  }
  for (int k = 0; k < iface->childCount(); ++k) {
    read += ReadTree(iface->child(k));
  }
  return read;
}

}  // namespace

class MainWindowAccessTest : public QObject {
  Q_OBJECT

 private:
  std::optional<testing_support::Recording> recording_;
  std::unique_ptr<MainWindow> main_window_;

  Writes Recorded() const { return testing_support::RecordedWrites(*recording_); }

  QWindow* Handle() const { return main_window_->windowHandle(); }

  // The lamp control under a caption, left to right.
  window::LampControl* Lamp(int left_to_right) const {
    return main_window_->lamp_controls[static_cast<std::size_t>(kLeftToRight[left_to_right])];
  }

  void ShowActive() {
    main_window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_window_.get()));
    main_window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main_window_.get()));
  }

  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(Handle(), key, modifiers);
  }

  // The widgets that Tab visits from the focus, in order, until it returns.
  QList<QWidget*> TabRound(Qt::KeyboardModifiers modifiers = {}) {
    QList<QWidget*> visited{QApplication::focusWidget()};
    for (int k = 0; k < 10; ++k) {
      Key(Qt::Key_Tab, modifiers);
      if (QApplication::focusWidget() == visited.first()) {
        break;
      }
      visited.append(QApplication::focusWidget());
    }
    return visited;
  }

  QImage Picture() const { return main_window_->grab().toImage(); }

 private slots:
  void init() {
    recording_.emplace();
    main_window_ = std::make_unique<MainWindow>();
  }

  void cleanup() {
    main_window_.reset();
    recording_.reset();
  }

  void windowIsAFrame() {
    QAccessibleInterface* iface = Accessible(main_window_.get());
    QCOMPARE(iface->role(), QAccessible::Window);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Velmora - XP"));
  }

  // Each lamp is a check box of its own, named by its caption, left to right.
  void lampsAreCheckBoxes() {
    ShowActive();
    QAccessibleInterface* window = Accessible(main_window_.get());
    QStringList check_boxes;
    for (int k = 0; k < window->childCount(); ++k) {
      if (window->child(k)->role() == QAccessible::CheckBox) {
        check_boxes.append(window->child(k)->text(QAccessible::Name));
      }
    }
    QCOMPARE(check_boxes, kCaptions);
    for (int k = 0; k < 3; ++k) {
      QAccessibleInterface* lamp = Accessible(Lamp(k));
      QCOMPARE(lamp->parent()->object(), main_window_.get());
      QCOMPARE(lamp->text(QAccessible::Name), kCaptions[k]);
      QCOMPARE(Related(Lamp(k), QAccessible::Label),
               QList<QObject*>{main_window_->channel_labels[k]});
      const QAccessible::State state = lamp->state();
      QVERIFY(state.checkable);
      QVERIFY(!state.checked);
      QVERIFY(state.focusable);
      QVERIFY(!state.focused);
      QVERIFY(!state.invisible);
      // Its place on the screen is the lamp's, not the margin of its mark.
      const QRect place = main_window_->LampRect(kLeftToRight[k]);
      QCOMPARE(lamp->rect(), QRect(main_window_->mapToGlobal(place.topLeft()), place.size()));
      QAccessibleActionInterface* actions = lamp->actionInterface();
      QVERIFY(actions);
      QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
      QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
      QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::toggleAction()),
               QStringList{"Space"});
    }
    QCOMPARE(Recorded(), (Writes{{888, 0}}));
  }

  // A toggle or press of a lamp's accessible object is one press on it.
  void lampActions_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("toggle") << QAccessibleActionInterface::toggleAction();
    QTest::newRow("press") << QAccessibleActionInterface::pressAction();
  }

  void lampActions() {
    QFETCH(QString, action);
    ShowActive();
    Writes expected{{888, 0}};
    int byte = 0;
    for (int k = 0; k < 3; ++k) {
      QAccessibleInterface* lamp = Accessible(Lamp(k));
      lamp->actionInterface()->doAction(action);
      byte ^= 1 << kLeftToRight[k];
      expected.append({888, byte});
      QCOMPARE(Recorded(), expected);
      QVERIFY(lamp->state().checked);
    }
    Accessible(Lamp(1))->actionInterface()->doAction(action);
    QCOMPARE(Recorded().last(), (Write{888, 5}));
    QVERIFY(!Accessible(Lamp(1))->state().checked);
    QCOMPARE(main_window_->panel.output_byte, 5);
    // The focus stays where it was: an action is no Tab.
    QCOMPARE(QApplication::focusWidget(), main_window_->lpt1_radio);
  }

  // A mouse press on a lamp shows in its state, and moves no focus.
  void mousePressesKeepTheFocus() {
    ShowActive();
    QTest::mouseClick(Handle(), Qt::RightButton, {}, main_window_->LampRect(1).center());
    QVERIFY(Accessible(Lamp(1))->state().checked);
    QCOMPARE(QApplication::focusWidget(), main_window_->lpt1_radio);
    Key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Lamp(0));
    QTest::mouseClick(Handle(), Qt::LeftButton, {}, main_window_->LampRect(0).center());
    QCOMPARE(QApplication::focusWidget(), Lamp(0));
    QCOMPARE(Recorded(), (Writes{{888, 0}, {888, 2}, {888, 3}}));
  }

  // Reading every object, as a screen reader walks the window, writes nothing.
  void readingTheTreeWritesNothing() {
    ShowActive();
    QVERIFY(ReadTree(Accessible(main_window_.get())) > 15);
    QCOMPARE(Recorded(), (Writes{{888, 0}}));
  }

  // The port choice is one stop, then the lamps left to right; the focus
  // starts in the port choice.
  void tabChain_data() {
    QTest::addColumn<int>("selected");  // the radio button chosen first
    QTest::newRow("lpt1_radio") << 0;
    QTest::newRow("lpt2_radio") << 1;
    QTest::newRow("lpt3_radio") << 2;
  }

  void tabChain() {
    QFETCH(int, selected);
    ShowActive();
    QCOMPARE(QApplication::focusWidget(), main_window_->lpt1_radio);
    QRadioButton* options[3] = {main_window_->lpt1_radio, main_window_->lpt2_radio,
                                main_window_->lpt3_radio};
    for (int k = 0; k < selected; ++k) {
      Key(Qt::Key_Down);
    }
    QRadioButton* chosen = options[selected];
    QVERIFY(chosen->isChecked());
    QCOMPARE(QApplication::focusWidget(), chosen);
    const QList<QWidget*> forward{chosen, Lamp(0), Lamp(1), Lamp(2)};
    QCOMPARE(TabRound(), forward);
    QCOMPARE(TabRound(Qt::ShiftModifier), (QList<QWidget*>{chosen, Lamp(2), Lamp(1), Lamp(0)}));
    QCOMPARE(Recorded(), (Writes{{888, 0}}));
  }

  // Space on a lamp is a press on it; a held Space is still one press, and
  // Space elsewhere writes nothing.
  void spaceOnALamp() {
    ShowActive();
    Key(Qt::Key_Space);  // on lpt1_radio, already selected
    Key(Qt::Key_Tab);
    Key(Qt::Key_Space);  // Kanal1: bit 2
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    Key(Qt::Key_Space);  // Kanal3: bit 0
    QTest::keyPress(Handle(), Qt::Key_Space);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    QTest::keyRelease(Handle(), Qt::Key_Space);
    QCOMPARE(Recorded(), (Writes{{888, 0}, {888, 4}, {888, 5}, {888, 4}}));
    QCOMPARE(main_window_->panel.output_byte, 4);
    Key(Qt::Key_Tab);  // back to the port choice
    Key(Qt::Key_Down);
    Key(Qt::Key_Tab);
    Key(Qt::Key_Space);
    QCOMPARE(Recorded().last(), (Write{632, 0}));
  }

  // The lamps' controls add nothing to the picture until one has the focus;
  // its mark then lies outside the lamp, whose fill and border stay.
  void focusMarkLeavesTheLampAsItIs() {
    ShowActive();
    const QImage at_start = Picture();
    for (window::LampControl* lamp : main_window_->lamp_controls) {
      lamp->hide();
    }
    QCOMPARE(Picture(), at_start);
    for (window::LampControl* lamp : main_window_->lamp_controls) {
      lamp->show();
    }
    Key(Qt::Key_Tab);
    Key(Qt::Key_Space);
    QCOMPARE(QApplication::focusWidget(), Lamp(0));
    const QImage focused = Picture();
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    const QImage unfocused = Picture();
    const qreal ratio = focused.devicePixelRatio();
    const QRect lamp = main_window_->LampRect(2);
    const QRect control = Lamp(0)->geometry();
    int marked = 0;
    for (int y = 0; y < main_window_->height(); ++y) {
      for (int x = 0; x < main_window_->width(); ++x) {
        const QPoint device = (QPointF(x, y) * ratio).toPoint();
        const bool same = focused.pixel(device) == unfocused.pixel(device);
        if (lamp.contains(x, y) || !control.contains(x, y)) {
          QVERIFY2(same || main_window_->lpt1_radio->geometry()
                               .translated(main_window_->port_choice->pos())
                               .contains(x, y),
                   qPrintable(QStringLiteral("%1,%2 changed").arg(x).arg(y)));
        } else if (!same) {
          ++marked;
        }
      }
    }
    // The mark rings the lamp, in its margin.
    QVERIFY2(marked > 2 * (lamp.width() + lamp.height()), qPrintable(QString::number(marked)));
    QCOMPARE(focused.pixelColor((QPointF(lamp.center()) * ratio).toPoint()), QColor(255, 0, 0));
  }

  // With keyboard focus the radio button's frame lies around the whole
  // button, not cut to a bar beside its circle.
  void radioFocusFrameIsWhole() {
    ShowActive();
    const QImage plain = main_window_->lpt1_radio->grab().toImage();
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab, Qt::ShiftModifier);  // back, now by keyboard
    QCOMPARE(QApplication::focusWidget(), main_window_->lpt1_radio);
    const QImage framed = main_window_->lpt1_radio->grab().toImage();
    // Each edge of the button is mostly frame: a whole frame, not a bar.
    const int w = plain.width(), h = plain.height();
    const auto changed_on = [&](QPoint from, QPoint step, int count) {
      int changed = 0;
      for (int k = 0; k < count; ++k) {
        const QPoint at = from + k * step;
        changed += plain.pixel(at) != framed.pixel(at) ? 1 : 0;
      }
      return changed;
    };
    QVERIFY2(changed_on({0, 0}, {0, 1}, h) > h / 2, "left edge");
    QVERIFY2(changed_on({w - 1, 0}, {0, 1}, h) > h / 2, "right edge");
    QVERIFY2(changed_on({0, 0}, {1, 0}, w) > w / 2, "top edge");
    QVERIFY2(changed_on({0, h - 1}, {1, 0}, w) > w / 2, "bottom edge");
  }

  // Each radio button is named by the label beside it, which is its label
  // for the screen reader; a label given another address renames it.
  void radiosAreNamedByTheirLabels() {
    QRadioButton* const options[3] = {main_window_->lpt1_radio, main_window_->lpt2_radio,
                                      main_window_->lpt3_radio};
    QLabel* const labels[3] = {main_window_->lpt1_label, main_window_->lpt2_label,
                               main_window_->lpt3_label};
    for (int k = 0; k < 3; ++k) {
      QRadioButton* option = options[k];
      QLabel* label = labels[k];
      QAccessibleInterface* iface = Accessible(option);
      QCOMPARE(iface->role(), QAccessible::RadioButton);
      QCOMPARE(iface->text(QAccessible::Name), label->text());
      QVERIFY(Related(option, QAccessible::Label).contains(label));
      QCOMPARE(Related(label, QAccessible::Labelled), QList<QObject*>{option});
      QCOMPARE(option->text(), QStringLiteral("Option%1").arg(k + 1));  // hidden, as ever
    }
    QCOMPARE(Accessible(main_window_->lpt1_radio)->text(QAccessible::Name),
             QStringLiteral("LPT1: 378"));
    QVERIFY(Accessible(main_window_->lpt1_radio)->state().checked);
    QVERIFY(!Accessible(main_window_->lpt2_radio)->state().checked);
    main_window_->lpt2_label->setText(QStringLiteral("LPT2: DC00"));
    QCOMPARE(Accessible(main_window_->lpt2_radio)->text(QAccessible::Name),
             QStringLiteral("LPT2: DC00"));
    // Its toggle selects it as a click does: the address changes, no write.
    ShowActive();
    Accessible(main_window_->lpt3_radio)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(main_window_->lpt3_radio->isChecked());
    QCOMPARE(main_window_->port.selected_base, std::uint16_t{956});
    QCOMPARE(Recorded(), (Writes{{888, 0}}));
  }

  // While it shows, the failure line carries its whole message as its
  // description, and Tab reaches it and shows the message.
  void failureLineByKeyboard() {
    const QByteArray busy = "Parallel port parport0 (0x378) is in use by lp; unload lp.";
    qputenv("PORTIO_FAIL", busy);
    ShowActive();
    QVERIFY(main_window_->failure_line->isVisible());
    QAccessibleInterface* line = Accessible(main_window_->failure_line);
    QCOMPARE(line->text(QAccessible::Name), QStringLiteral("Upis na port nije uspeo"));
    // The message first, then what the tooltip adds on the ports, as text.
    QCOMPARE(line->text(QAccessible::Description).section(QLatin1Char('\n'), 0, 0),
             QString::fromLatin1(busy));
    QVERIFY(line->text(QAccessible::Description).contains(QStringLiteral("--lpt1 0xDC00")));
    QCOMPARE(TabRound(), (QList<QWidget*>{main_window_->lpt1_radio, Lamp(0), Lamp(1), Lamp(2),
                                          main_window_->failure_line}));
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), main_window_->failure_line);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), main_window_->failure_line->toolTip());
    // A new message reaches the screen reader at once, and the eye at the
    // next visit.
    const QByteArray gone = "No parallel port at 0x378.";
    qputenv("PORTIO_FAIL", gone);
    QTest::mouseClick(Handle(), Qt::LeftButton, {}, {90, 90});
    QCOMPARE(line->text(QAccessible::Description).section(QLatin1Char('\n'), 0, 0),
             QString::fromLatin1(gone));
    Key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), main_window_->lpt1_radio);
    QTRY_VERIFY(!QToolTip::isVisible());
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), main_window_->failure_line->toolTip());
    QVERIFY(QToolTip::text().contains(QStringLiteral("No parallel port at 0x378.")));
    // A tooltip in markup is described as the text it shows.
    main_window_->failure_line->setToolTip(
        QStringLiteral("<p>No port at 0x378.</p><p><nobr>Start with --lpt1 0xDC00</nobr></p>"));
    QCOMPARE(line->text(QAccessible::Description),
             QStringLiteral("No port at 0x378.\nStart with --lpt1 0xDC00"));
    // Once a write succeeds the line is gone, and so is its stop.
    qunsetenv("PORTIO_FAIL");
    QTest::mouseClick(Handle(), Qt::LeftButton, {}, {90, 90});
    QVERIFY(main_window_->failure_line->isHidden());
    QCOMPARE(TabRound(), (QList<QWidget*>{main_window_->lpt1_radio, Lamp(0), Lamp(1), Lamp(2)}));
    QCOMPARE(Recorded(), (Writes{{888, 0}}));
    // The next failure brings the line back into the round.
    qputenv("PORTIO_FAIL", busy);
    QTest::mouseClick(Handle(), Qt::LeftButton, {}, {90, 90});
    QVERIFY(main_window_->failure_line->isVisible());
    QCOMPARE(TabRound(), (QList<QWidget*>{main_window_->lpt1_radio, Lamp(0), Lamp(1), Lamp(2),
                                          main_window_->failure_line}));
  }
};

QTEST_MAIN(MainWindowAccessTest)
#include "main_window_access_test.moc"
