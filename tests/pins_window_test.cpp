// The pins window headless, driven by mouse and key events sent through its
// window handle, so that Qt picks the widget under the pointer as it does
// for a user. The recording port library stands in for the port: the port's
// bytes are lines appended to its record, and every write lands there.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <fstream>
#include <memory>
#include <optional>

#include "pins_window.h"
#include "port_lines.h"
#include "support/recorded_port.h"
#include "support/recording.h"
#include "support/scoped_environment.h"
#include "support/window_writes.h"

using pins::Level;
using pins::PinsWindow;
using testing_support::Write;
using testing_support::Writes;

namespace {

constexpr std::uint16_t kBase = 0x378;

// The regions painted on a widget.
class PaintProbe : public QObject {
 public:
  QList<QRegion> painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      painted.append(static_cast<QPaintEvent*>(event)->region());
    }
    return false;
  }
};

}  // namespace

class PinsWindowTest : public QObject {
  Q_OBJECT

 private:
  std::optional<testing_support::Recording> recording_;
  std::unique_ptr<channel::PortLibrary> library_;
  std::unique_ptr<PinsWindow> window_;

  Writes Recorded() const { return testing_support::RecordedWrites(*recording_); }

  void Show() {
    window_ = std::make_unique<PinsWindow>(*library_, kBase, std::nullopt);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(window_->watch().active());
  }

  // A point of a widget in the window's client area.
  QPoint InWindow(const QWidget& widget, QPointF at) const {
    return widget.mapTo(window_.get(), at.toPoint());
  }

  void Press(QPoint at) { QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, at); }

  QPoint PinCentre(int pin) const {
    return InWindow(window_->connector(), window_->connector().PinRect(pin).center());
  }

 private slots:
  void init() { testing_support::OpenRecordedPort(recording_, library_); }
  void cleanup() {
    window_.reset();
    library_.reset();
    recording_.reset();
  }

  void title() {
    QCOMPARE(pins::WindowTitle(0x378, std::nullopt), QStringLiteral("Velmora pins - 0x378"));
    QCOMPARE(pins::WindowTitle(0xDC00, std::string("parport0")),
             QStringLiteral("Velmora pins - 0xDC00 (parport0)"));
  }

  // Showing and closing write nothing; a press on each data pin writes its
  // one flip; a press on any other pin writes nothing.
  void pressOnEachPin() {
    recording_->Put(kBase, 0x00);
    Show();
    QCOMPARE(Recorded(), (Writes{{kBase, 0x00}}));
    Writes expected{{kBase, 0x00}};
    int byte = 0;
    for (int pin = 1; pin <= pins::kPinCount; ++pin) {
      Press(PinCentre(pin));
      if (pin >= 2 && pin <= 9) {
        byte |= 1 << (pin - 2);
        expected.append({kBase, byte});
      }
      QCOMPARE(Recorded(), expected);
    }
    Press(PinCentre(5));  // d3 back low
    expected.append({kBase, byte & ~0x08});
    window_->close();
    window_.reset();
    QCOMPARE(Recorded(), expected);
  }

  // A press on a data line's row flips it; on a status line's it does not.
  void pressOnARow() {
    Show();
    pins::LineTable& table = window_->lines();
    Press(InWindow(table, table.RowRect(6).center()));
    Press(InWindow(table, table.RowRect(10).center()));
    QCOMPARE(Recorded(), (Writes{{kBase, 0x40}}));
    QCOMPARE(table.RowTexts(6), (QStringList{"8", "d6", "high"}));
    QCOMPARE(table.RowTexts(10), (QStringList{"12", "paperout", "low"}));
  }

  // Space on a data line's row flips it; on a status line's it does not.
  void spaceOnARow() {
    Show();
    pins::LineTable& table = window_->lines();
    table.setFocus();
    QCOMPARE(table.currentLine(), 0);
    QTest::keyClick(window_->windowHandle(), Qt::Key_End);
    for (int k = 0; k < 5; ++k) {
      QTest::keyClick(window_->windowHandle(), Qt::Key_Up);
    }
    QCOMPARE(table.currentLine(), 7);  // d7
    QTest::keyClick(window_->windowHandle(), Qt::Key_Space);
    QTest::keyClick(window_->windowHandle(), Qt::Key_Down);
    QTest::keyClick(window_->windowHandle(), Qt::Key_Down);
    QCOMPARE(table.currentLine(), 9);  // busy
    QTest::keyClick(window_->windowHandle(), Qt::Key_Space);
    QCOMPARE(Recorded(), (Writes{{kBase, 0x80}}));
  }

  // Each kind of pin says what it is; a control pin why it is not offered.
  void toolTips_data() {
    QTest::addColumn<int>("pin");
    QTest::addColumn<QString>("tip");
    const QString control = QStringLiteral(
        ": a control line, not offered. The kernel's ppdev keeps a copy of the control "
        "register for each program, so this window could neither read another program's "
        "control lines nor set them for it.");
    QTest::newRow("1") << 1 << QStringLiteral("Pin 1, strobe") + control;
    QTest::newRow("14") << 14 << QStringLiteral("Pin 14, auto feed") + control;
    QTest::newRow("16") << 16 << QStringLiteral("Pin 16, init") + control;
    QTest::newRow("17") << 17 << QStringLiteral("Pin 17, select in") + control;
    QTest::newRow("18") << 18 << QStringLiteral("Pin 18: ground");
    QTest::newRow("25") << 25 << QStringLiteral("Pin 25: ground");
    QTest::newRow("2") << 2 << QStringLiteral("Pin 2 d0: low (an output: a press turns it round)");
    QTest::newRow("11") << 11 << QStringLiteral("Pin 11 busy: high (an input)");
  }
  void toolTips() {
    QFETCH(int, pin);
    QFETCH(QString, tip);
    Show();
    QCOMPARE(window_->connector().PinToolTip(pin), tip);
  }

  // Tab reaches the socket, the table and the log; the arrows move between
  // the lines' pins; Space flips the focused data pin.
  void keyboard() {
    Show();
    pins::ConnectorView& connector = window_->connector();
    connector.setFocus();
    QVERIFY(connector.hasFocus());
    QCOMPARE(connector.focusedLine(), 0);                     // d0, pin 2
    QTest::keyClick(window_->windowHandle(), Qt::Key_Right);  // pin 1 is no line
    QCOMPARE(connector.focusedLine(), 0);
    QTest::keyClick(window_->windowHandle(), Qt::Key_Left);
    QTest::keyClick(window_->windowHandle(), Qt::Key_Left);
    QCOMPARE(connector.focusedLine(), 2);  // d2, pin 4
    QTest::keyClick(window_->windowHandle(), Qt::Key_Space);
    QCOMPARE(Recorded(), (Writes{{kBase, 0x04}}));
    QTest::keyClick(window_->windowHandle(), Qt::Key_Down);
    QCOMPARE(connector.focusedLine(), 12);                    // error, pin 15
    QTest::keyClick(window_->windowHandle(), Qt::Key_Space);  // an input
    QTest::keyClick(window_->windowHandle(), Qt::Key_Up);
    QCOMPARE(channel::kLines[static_cast<std::size_t>(connector.focusedLine())].pin, 2);
    QCOMPARE(Recorded(), (Writes{{kBase, 0x04}}));
    QTest::keyClick(window_->windowHandle(), Qt::Key_Tab);
    QVERIFY(window_->lines().hasFocus());
    QTest::keyClick(window_->windowHandle(), Qt::Key_Tab);
    QVERIFY(window_->log_view().hasFocus());
  }

  // Pin 15 stands halfway between pins 2 and 3: Up goes to pin 2 at every
  // size, not to whichever rounding makes nearer.
  void upFromTheLowerRow_data() {
    QTest::addColumn<int>("width");
    for (const int width : {480, 613, 720, 833, 1001, 1280}) {
      QTest::newRow(QByteArray::number(width).constData()) << width;
    }
  }
  void upFromTheLowerRow() {
    QFETCH(int, width);
    Show();
    window_->resize(width, window_->height());
    pins::ConnectorView& connector = window_->connector();
    connector.setFocus();
    connector.SetFocusedLine(12);  // error, pin 15
    QTest::keyClick(window_->windowHandle(), Qt::Key_Up);
    QCOMPARE(channel::kLines[static_cast<std::size_t>(connector.focusedLine())].pin, 2);
  }

  // A status change shows in the table and on its pin, and only its pin
  // is drawn again; while nothing changes nothing is drawn.
  void statusChangeRedrawsItsPin() {
    recording_->Put(kBase + 1, 0x80);
    Show();
    PaintProbe probe;
    window_->connector().installEventFilter(&probe);
    QTest::qWait(150);
    QCOMPARE(probe.painted.size(), 0);
    recording_->Put(kBase + 1, 0x80 | 0x40);  // ack high
    QTRY_COMPARE_WITH_TIMEOUT(window_->lines().RowTexts(8).last(), QStringLiteral("high"), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!probe.painted.isEmpty(), 1000);
    const QRect ack = window_->connector().PinRect(10).toAlignedRect();
    for (const QRegion& region : probe.painted) {
      QVERIFY(region.boundingRect().contains(ack));
      QVERIFY(!region.intersects(window_->connector().PinRect(11).toAlignedRect()));
    }
    QCOMPARE(window_->log().rowCount(), 1);
    QVERIFY(window_->log().index(0).data().toString().endsWith(u"  pin 10  ack  high"));
  }

  // Hidden or minimised, the window reads nothing; shown again, it reads at once.
  void noReadsWhileHidden() {
    QTemporaryDir folder;
    const QString reads = folder.filePath(QStringLiteral("reads"));
    testing_support::ScopedEnvironment record_reads("PORTIO_READS", reads.toUtf8().constData());
    Show();
    window_->hide();
    QVERIFY(!window_->watch().active());
    const int hidden = testing_support::LinesIn(reads.toStdString());
    QTest::qWait(100);
    QCOMPARE(testing_support::LinesIn(reads.toStdString()), hidden);
    window_->show();
    QTRY_VERIFY_WITH_TIMEOUT(window_->watch().active(), 1000);
    QVERIFY(testing_support::LinesIn(reads.toStdString()) >= hidden + 2);
    window_->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->watch().active(), 1000);
    QCOMPARE(Recorded(), Writes{});
  }

  // The log's selected rows go to the clipboard as text, top to bottom.
  void copyLogRows() {
    Show();
    for (int byte : {0x01, 0x03, 0x02}) {
      recording_->Put(kBase, byte);
      QTRY_COMPARE_WITH_TIMEOUT(window_->watch().LevelOf(0),
                                (byte & 1) != 0 ? Level::High : Level::Low, 1000);
      QTRY_VERIFY_WITH_TIMEOUT(
          window_->watch().LevelOf(1) == ((byte & 2) != 0 ? Level::High : Level::Low), 1000);
    }
    QCOMPARE(window_->log().rowCount(), 3);
    pins::LogView& view = window_->log_view();
    view.setFocus();
    view.selectAll();
    QTest::keySequence(window_->windowHandle(), QKeySequence::Copy);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].endsWith(u"  pin 2  d0  low"));
    QVERIFY(lines[1].endsWith(u"  pin 3  d1  high"));
    QVERIFY(lines[2].endsWith(u"  pin 2  d0  high"));
    QCOMPARE(lines[3], QString());
  }

  // A failure shows the library's sentence, and every level as unknown.
  void failureLine() {
    testing_support::ScopedEnvironment fail("PORTIO_FAIL", "The port is busy.");
    Show();
    QVERIFY(window_->failure_line().isVisible());
    QCOMPARE(window_->failure_line().text(), QStringLiteral("The port is busy."));
    QCOMPARE(window_->lines().RowTexts(0).last(), QStringLiteral("unknown"));
    fail.Restore();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->failure_line().isVisible(), 2500);
    QCOMPARE(window_->lines().RowTexts(0).last(), QStringLiteral("low"));
  }

  // Assistive tools see the window as a frame named by its title, and each
  // of the thirteen lines as a check box "Pin N LINE" where its pin is
  // drawn, checked while high; a data line's toggle is one flip, a status
  // line has no action. (That a change is told of needs Qt's accessibility
  // on, which it is not offscreen: velmora_pins_atspi.py hears it.)
  void accessibleLines() {
    recording_->Put(kBase, 0x05);      // d0, d2 high
    recording_->Put(kBase + 1, 0x10);  // busy (turned round), select high
    Show();
    QTRY_COMPARE_WITH_TIMEOUT(window_->watch().LevelOf(0), Level::High, 1000);
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window_.get());
    QCOMPARE(frame->role(), QAccessible::Window);
    QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Velmora pins - 0x378"));
    pins::ConnectorView& connector = window_->connector();
    QAccessibleInterface* socket = QAccessible::queryAccessibleInterface(&connector);
    QCOMPARE(socket->childCount(), pins::PortWatch::kLineCount);
    const char* names[] = {"Pin 2 d0",    "Pin 3 d1",    "Pin 4 d2",        "Pin 5 d3",
                           "Pin 6 d4",    "Pin 7 d5",    "Pin 8 d6",        "Pin 9 d7",
                           "Pin 10 ack",  "Pin 11 busy", "Pin 12 paperout", "Pin 13 select",
                           "Pin 15 error"};
    const bool high[] = {true,  false, true, false, false, false, false,
                         false, false, true, false, true,  false};
    int byte = 0x05;
    Writes expected{{kBase, 0x05}, {kBase + 1, 0x10}};
    for (int line = 0; line < pins::PortWatch::kLineCount; ++line) {
      QAccessibleInterface* box = socket->child(line);
      QVERIFY(box != nullptr);
      QCOMPARE(box->text(QAccessible::Name), QLatin1String(names[line]));
      QCOMPARE(box->role(), QAccessible::CheckBox);
      QCOMPARE(box->parent(), socket);
      QCOMPARE(socket->indexOfChild(box), line);
      QCOMPARE(box->state().checked, high[line]);
      const int pin = channel::kLines[static_cast<std::size_t>(line)].pin;
      QCOMPARE(box->rect().center(),
               connector.mapToGlobal(connector.PinRect(pin).toAlignedRect().center()));
      QCOMPARE(socket->childAt(box->rect().center().x(), box->rect().center().y()), box);
      QAccessibleActionInterface* actions = box->actionInterface();
      if (line >= 8) {
        QVERIFY(actions == nullptr);
        QVERIFY(box->state().readOnly);
        continue;
      }
      QVERIFY(actions != nullptr);
      QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
      actions->doAction(QAccessibleActionInterface::toggleAction());
      byte ^= 1 << line;
      expected.append({kBase, byte});
      QCOMPARE(Recorded(), expected);
      QCOMPARE(box->state().checked, !high[line]);
    }
    recording_->Put(kBase + 1, 0x10 | 0x40);  // ack high
    QTRY_VERIFY_WITH_TIMEOUT(socket->child(8)->state().checked, 1000);

    // The focused line's check box has the focus.
    connector.setFocus();
    connector.SetFocusedLine(3);
    QCOMPARE(socket->focusChild(), socket->child(3));
    QVERIFY(socket->child(3)->state().focused);
    QVERIFY(!socket->child(2)->state().focused);

    // The log is a list of its rows' texts.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&window_->log_view());
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), window_->log().rowCount());
    for (int row = 0; row < list->childCount(); ++row) {
      QCOMPARE(list->child(row)->role(), QAccessible::ListItem);
      QCOMPARE(list->child(row)->text(QAccessible::Name),
               window_->log().index(row).data().toString());
    }

    // The lines' table is a list of its rows, named by their cells, each
    // where it is drawn; the current row has the focus.
    pins::LineTable& table = window_->lines();
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(&table);
    QCOMPARE(rows->role(), QAccessible::List);
    QCOMPARE(rows->text(QAccessible::Name), QStringLiteral("Lines"));
    QCOMPARE(rows->childCount(), pins::PortWatch::kLineCount);
    QCOMPARE(rows->child(0)->text(QAccessible::Name), QStringLiteral("Pin 2 d0: low"));  // toggled
    QCOMPARE(rows->child(8)->text(QAccessible::Name), QStringLiteral("Pin 10 ack: high"));
    QCOMPARE(rows->child(8)->role(), QAccessible::ListItem);
    const QPoint row_centre = table.mapToGlobal(table.RowRect(8).center());
    QCOMPARE(rows->child(8)->rect().center(), row_centre);
    QCOMPARE(rows->childAt(row_centre.x(), row_centre.y()), rows->child(8));
    table.setFocus();
    table.SetCurrentLine(4);
    QCOMPARE(rows->focusChild(), rows->child(4));
    QVERIFY(rows->child(4)->state().focused);
    QVERIFY(!rows->child(3)->state().selected);
  }

  // While the port fails no check box is checked, each says why, and no
  // toggle is offered.
  void accessibleUnknownLevels() {
    testing_support::ScopedEnvironment fail("PORTIO_FAIL", "The port is busy.");
    recording_->Put(kBase, 0xFF);
    Show();
    QAccessibleInterface* socket = QAccessible::queryAccessibleInterface(&window_->connector());
    for (int line = 0; line < pins::PortWatch::kLineCount; ++line) {
      QAccessibleInterface* box = socket->child(line);
      QVERIFY(!box->state().checked);
      QVERIFY(box->text(QAccessible::Description).startsWith(u"Level unknown"));
      if (QAccessibleActionInterface* actions = box->actionInterface()) {
        QVERIFY(actions->actionNames().isEmpty());
      }
    }
    QCOMPARE(Recorded(), (Writes{{kBase, 0xFF}}));
  }

  // A picture of the window, for a person to look at; at a device pixel
  // ratio of 1 it is the README's (docs/velmora-pins.png): some lines high
  // and a few changes in the log.
  void picture() {
    recording_->Put(kBase, 0x00);
    recording_->Put(kBase + 1, 0x80);  // every line low
    Show();
    // d0, then d2 up; an idle printer (ack, select and error high); ack
    // low; d5 and d7 up.
    const std::pair<int, int> changes[] = {
        {kBase, 0x01}, {kBase, 0x05}, {kBase + 1, 0xD8}, {kBase + 1, 0x98}, {kBase, 0xA5}};
    for (const auto& [address, byte] : changes) {
      const int rows = window_->log().rowCount();
      recording_->Put(address, byte);
      QTRY_VERIFY_WITH_TIMEOUT(window_->log().rowCount() > rows, 1000);
    }
    QCOMPARE(window_->log().rowCount(), 8);
    const QString folder = qEnvironmentVariable("VELMORA_ARTIFACTS");
    if (folder.isEmpty()) {
      QSKIP("VELMORA_ARTIFACTS is not set");
    }
    QDir().mkpath(folder);
    const QImage image = window_->grab().toImage();
    QVERIFY(image.save(folder +
                       QStringLiteral("/pins-window-%1x.png").arg(window_->devicePixelRatioF())));
  }
};

QTEST_MAIN(PinsWindowTest)
#include "pins_window_test.moc"
