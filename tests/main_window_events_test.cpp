// MainWindow driven headless by real mouse and key events sent through its window
// handle, so that Qt picks the child under the pointer and builds
// double-clicks itself, as it does for a user. The recording port library
// stands in for the port: every write lands in a file that the tests read.
#include <unistd.h>

#include <QGroupBox>
#include <QLabel>
#include <QPaintEvent>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "main_window.h"
#include "support/tooltip_text.h"
#include "support/window_writes.h"

using window::MainWindow;

namespace {

constexpr int kTwips = window::kTwipsPerPixel;

using testing_support::Write;
using testing_support::Writes;

// A point of the client area given in twips, as logical pixels.
QPoint AtTwips(int x, int y) {
  return {x / kTwips, y / kTwips};
}

struct Press {
  Qt::MouseButton button = Qt::LeftButton;
  Qt::KeyboardModifiers modifiers;
  QPoint at;  // logical pixels of the client area
};
using Presses = QList<Press>;

// Counts what reaches the window itself: double-clicks and lamp repaints.
class Probe : public QObject {
 public:
  int double_clicks = 0;
  QList<QRegion> painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) {
      ++double_clicks;
    } else if (event->type() == QEvent::Paint) {
      painted.append(static_cast<QPaintEvent*>(event)->region());
    }
    return false;
  }
};

// Standard error, caught in a file while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const QString& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    std::FILE* file = std::fopen(qPrintable(path), "w");
    ::dup2(fileno(file), 2);
    std::fclose(file);
  }
  ~StderrCapture() { Restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // The lines written so far that came from the window.
  QStringList WindowLines() {
    std::fflush(stderr);
    std::ifstream in(path_.toStdString());
    QStringList lines;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("velmora: ", 0) == 0) {
        lines.append(QString::fromStdString(line));
      }
    }
    return lines;
  }

  void Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
  }

 private:
  QString path_;
  int saved_ = -1;
};

}  // namespace

Q_DECLARE_METATYPE(Presses)
Q_DECLARE_METATYPE(Writes)
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(velmora::BaseAddresses)

class MainWindowEventsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::optional<testing_support::Recording> recording_;
  std::unique_ptr<MainWindow> main_window_;

  Writes Recorded() const { return testing_support::RecordedWrites(*recording_); }

  QWindow* Handle() const { return main_window_->windowHandle(); }

  // The failure line's tooltip as text, a paragraph a line.
  QStringList TipParagraphs() const {
    return testing_support::TooltipParagraphs(main_window_->failure_line->toolTip());
  }

  void Click(const Press& p) { QTest::mouseClick(Handle(), p.button, p.modifiers, p.at); }
  void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton) { Click({button, {}, at}); }

  // Centre of a control, in the window's client area.
  QPoint CentreOf(const QWidget* w) const {
    return w->mapTo(main_window_.get(), w->rect().center());
  }

  void ShowForm() {
    main_window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_window_.get()));
  }

  // The byte the lamps stand for, read from their fills.
  int LampsByte() const {
    int byte = 0;
    for (int k = 0; k < 3; ++k) {
      if (main_window_->panel.lamps[static_cast<std::size_t>(k)].fill != channel::kWhite) {
        byte |= 1 << k;
      }
    }
    return byte;
  }

  // What a lamp looks like on the screen, inside its border.
  QColor ShownColour(int index) const {
    const QImage image = main_window_->grab().toImage();
    return image.pixelColor(main_window_->LampRect(index).center() * image.devicePixelRatio());
  }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void init() {
    recording_.emplace();
    main_window_ = std::make_unique<MainWindow>();
  }

  void cleanup() {
    main_window_.reset();
    recording_.reset();
  }

  // Load clears the port at 888 before the window is first shown.
  void loadWritesZeroBeforeShowing() {
    QCOMPARE(Recorded(), Writes{});
    main_window_->winId();  // a window handle to watch before the first show
    Writes at_first_expose;
    bool exposed = false;
    struct ExposeProbe : QObject {
      std::function<void()> on_expose;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Expose && on_expose)
          on_expose();
        return false;
      }
    } probe;
    probe.on_expose = [&] {
      if (!exposed) {
        exposed = true;
        at_first_expose = Recorded();
      }
    };
    Handle()->installEventFilter(&probe);
    ShowForm();
    Handle()->removeEventFilter(&probe);
    QVERIFY(exposed);
    QCOMPARE(at_first_expose, (Writes{{888, 0}}));
    QCOMPARE(main_window_->port.selected_base, std::uint16_t{888});
    for (int k = 0; k < 3; ++k) {
      QCOMPARE(ShownColour(k), QColor(Qt::white));
    }
    QVERIFY(main_window_->lpt1_radio->isChecked());
    QVERIFY(main_window_->failure_line->isHidden());
  }

  void pressesOnTheFreeSurface_data() {
    QTest::addColumn<Presses>("presses");
    QTest::addColumn<Writes>("writes");  // after the start-up write
    const Press left{Qt::LeftButton, {}, AtTwips(600, 1400)};
    const Press middle{Qt::LeftButton, {}, AtTwips(2280, 1400)};
    const Press right{Qt::LeftButton, {}, AtTwips(3960, 1400)};
    const auto at = [](int x, int y) { return Press{Qt::LeftButton, {}, {x, y}}; };
    QTest::newRow("left lamp") << Presses{left} << Writes{{888, 4}};
    QTest::newRow("middle lamp") << Presses{middle} << Writes{{888, 2}};
    QTest::newRow("right lamp") << Presses{right} << Writes{{888, 1}};
    QTest::newRow("all three") << Presses{left, middle, right}
                               << Writes{{888, 4}, {888, 6}, {888, 7}};
    QTest::newRow("twice on one lamp") << Presses{middle, middle} << Writes{{888, 2}, {888, 0}};
    // Pixel edges of the left lamp: its left column and its rows from 49 to
    // 136 are in it; column 73 (1095 twips) and rows 48 and 137 are not.
    QTest::newRow("left edge") << Presses{at(8, 60)} << Writes{{888, 4}};
    QTest::newRow("right edge") << Presses{at(73, 60)} << Writes{{888, 0}};
    QTest::newRow("top row") << Presses{at(40, 48)} << Writes{{888, 0}};
    QTest::newRow("first row inside") << Presses{at(40, 49)} << Writes{{888, 4}};
    QTest::newRow("last row inside") << Presses{at(40, 136)} << Writes{{888, 4}};
    QTest::newRow("bottom row") << Presses{at(40, 137)} << Writes{{888, 0}};
    // Beside the lamps nothing toggles, but the current value goes out again.
    QTest::newRow("between lamps") << Presses{left, at(90, 90)} << Writes{{888, 4}, {888, 4}};
    QTest::newRow("below the heading") << Presses{right, at(200, 40)} << Writes{{888, 1}, {888, 1}};
    QTest::newRow("above the captions")
        << Presses{right, at(250, 140)} << Writes{{888, 1}, {888, 1}};
    QTest::newRow("right of the frame") << Presses{at(200, 190)} << Writes{{888, 0}};
    QTest::newRow("bottom right corner") << Presses{at(304, 261)} << Writes{{888, 0}};
    // Every button and modifier acts as the left button does.
    QTest::newRow("right button") << Presses{{Qt::RightButton, {}, left.at}} << Writes{{888, 4}};
    QTest::newRow("middle button") << Presses{{Qt::MiddleButton, {}, left.at}} << Writes{{888, 4}};
    QTest::newRow("right with shift, ctrl, alt")
        << Presses{{Qt::RightButton, Qt::ShiftModifier, left.at},
                   {Qt::RightButton, Qt::ControlModifier, left.at},
                   {Qt::RightButton, Qt::AltModifier, middle.at}}
        << Writes{{888, 4}, {888, 0}, {888, 2}};
    QTest::newRow("middle with shift, ctrl, alt")
        << Presses{{Qt::MiddleButton, Qt::ShiftModifier, right.at},
                   {Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, middle.at},
                   {Qt::MiddleButton, Qt::AltModifier, left.at}}
        << Writes{{888, 1}, {888, 3}, {888, 7}};
    QTest::newRow("left with all modifiers")
        << Presses{{Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier,
                    right.at}}
        << Writes{{888, 1}};
  }

  void pressesOnTheFreeSurface() {
    QFETCH(Presses, presses);
    QFETCH(Writes, writes);
    ShowForm();
    for (const Press& p : presses) {
      Click(p);
    }
    QCOMPARE(Recorded(), (Writes{{888, 0}} + writes));
    QCOMPARE(LampsByte(), writes.last().byte);
    QCOMPARE(main_window_->panel.output_byte, writes.last().byte);
    const QColor lit[3] = {QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0)};
    for (int k = 0; k < 3; ++k) {
      QCOMPARE(ShownColour(k), (LampsByte() >> k) & 1 ? lit[k] : QColor(Qt::white));
    }
  }

  // A lamp that changes is repainted at once, and nothing else of the window.
  void repaintsOnlyTheLampThatChanged() {
    ShowForm();
    Probe probe;
    main_window_->installEventFilter(&probe);
    Click(AtTwips(2280, 1400));  // middle lamp
    QCOMPARE(probe.painted, QList<QRegion>{QRegion(main_window_->LampRect(1))});
    probe.painted.clear();
    Click({90, 90});  // between lamps: no lamp changes
    QCOMPARE(probe.painted, QList<QRegion>{});
    Click(AtTwips(600, 1400), Qt::RightButton);  // left lamp
    QCOMPARE(probe.painted, QList<QRegion>{QRegion(main_window_->LampRect(2))});
  }

  // Labels, the frame and the radio buttons take presses of any button
  // without a write; a lamp pressed afterwards still works.
  void controlPressesWriteNothing_data() {
    QTest::addColumn<QString>("control");
    for (const char* name :
         {"title_label", "channel_labels[0]", "channel_labels[1]", "channel_labels[2]",
          "author_label", "port_choice caption", "port_choice inside", "lpt1_radio",
          "lpt2_radio circle", "lpt3_radio right part", "lpt1_label", "lpt3_label", "lpt2_label"}) {
      QTest::newRow(name) << QString::fromLatin1(name);
    }
  }

  void controlPressesWriteNothing() {
    QFETCH(QString, control);
    ShowForm();
    const MainWindow& f = *main_window_;
    const QRect frame = f.port_choice->geometry();
    const std::map<QString, QPoint> points{
        {"title_label", CentreOf(f.title_label)},
        {"channel_labels[0]", CentreOf(f.channel_labels[0])},
        {"channel_labels[1]", CentreOf(f.channel_labels[1])},
        {"channel_labels[2]", CentreOf(f.channel_labels[2])},
        {"author_label", CentreOf(f.author_label)},
        {"port_choice caption", frame.topLeft() + QPoint(20, 5)},
        {"port_choice inside", frame.bottomRight() - QPoint(5, 5)},
        {"lpt1_radio", CentreOf(f.lpt1_radio)},
        {"lpt2_radio circle", f.lpt2_radio->mapTo(main_window_.get(), QPoint(6, 6))},
        {"lpt3_radio right part", f.lpt3_radio->mapTo(main_window_.get(), QPoint(16, 6))},
        {"lpt1_label", CentreOf(f.lpt1_label)},
        {"lpt3_label", CentreOf(f.lpt3_label)},
        {"lpt2_label", CentreOf(f.lpt2_label)},
    };
    const QPoint at = points.at(control);
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
      for (Qt::KeyboardModifiers modifiers :
           {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        Click({button, modifiers, at});
      }
    }
    QCOMPARE(Recorded(), (Writes{{888, 0}}));
    QCOMPARE(LampsByte(), 0);
    Click(AtTwips(600, 1400));
    QCOMPARE(Recorded().size(), 2);
    QCOMPARE(Recorded().last().byte, 4);
  }

  // The second press of a double-click is no press: one toggle, one write.
  void doubleClickCountsOnce() {
    ShowForm();
    Probe probe;
    main_window_->installEventFilter(&probe);
    QTest::mouseDClick(Handle(), Qt::LeftButton, {}, AtTwips(600, 1400));
    QCOMPARE(probe.double_clicks, 1);
    QCOMPARE(Recorded(), (Writes{{888, 0}, {888, 4}}));
    QCOMPARE(ShownColour(2), QColor(255, 0, 0));
    QTest::mouseDClick(Handle(), Qt::RightButton, {}, {90, 90});  // beside the lamps
    QCOMPARE(probe.double_clicks, 2);
    QCOMPARE(Recorded(), (Writes{{888, 0}, {888, 4}, {888, 4}}));
  }

  // Qt makes a double-click of two quick presses close together even when
  // the first went to a control; the second is then the window's only press.
  void pressAfterAControlPressCounts() {
    ShowForm();
    Click(AtTwips(3960, 1400));  // right lamp: 1
    Probe probe;
    main_window_->installEventFilter(&probe);
    const QPoint in_frame = main_window_->port_choice->geometry().topRight() + QPoint(-1, 50);
    Click(in_frame);
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;  // the next press follows at once
    Click(in_frame + QPoint(3, 0));    // free surface just right of the frame
    QCOMPARE(probe.double_clicks, 1);  // delivered as a double-click indeed
    QCOMPARE(Recorded(), (Writes{{888, 0}, {888, 1}, {888, 1}}));
  }

  // Choosing an address writes nothing; the next press goes to it.
  void radioChangesRedirectTheNextWrite() {
    ShowForm();
    Click(AtTwips(600, 1400));  // left lamp: 4 to 888
    Click(CentreOf(main_window_->lpt2_radio));
    QVERIFY(main_window_->lpt2_radio->isChecked());
    QCOMPARE(main_window_->port.selected_base, std::uint16_t{632});
    Click(CentreOf(main_window_->lpt2_radio));  // already selected: nothing new
    QCOMPARE(Recorded(), (Writes{{888, 0}, {888, 4}}));
    Click({90, 90});
    Click(CentreOf(main_window_->lpt3_radio));
    Click(CentreOf(main_window_->lpt1_radio));
    Click(AtTwips(2280, 1400));
    QCOMPARE(Recorded(), (Writes{{888, 0}, {888, 4}, {632, 4}, {888, 6}}));
    // Selected by the program rather than the user, a button takes over too.
    main_window_->lpt3_radio->setChecked(true);
    QCOMPARE(main_window_->port.selected_base, std::uint16_t{956});
    QCOMPARE(Recorded().size(), 4);
  }

  // A press on the label beside a radio button chooses that button and
  // writes nothing; the next press on the surface goes to its address.
  // Only the left button chooses, as on the button itself.
  void labelPressChoosesItsRadio_data() {
    QTest::addColumn<int>("label");  // 0 "LPT1: 378", 1 "LPT2: 278", 2 "LPT3: 3BC"
    QTest::addColumn<int>("address");
    QTest::newRow("LPT2: 278") << 1 << 632;
    QTest::newRow("LPT3: 3BC") << 2 << 956;
  }

  void labelPressChoosesItsRadio() {
    QFETCH(int, label);
    QFETCH(int, address);
    ShowForm();
    const std::array<QLabel*, 3> labels{main_window_->lpt1_label, main_window_->lpt2_label,
                                        main_window_->lpt3_label};
    const std::array<QRadioButton*, 3> radios{main_window_->lpt1_radio, main_window_->lpt2_radio,
                                              main_window_->lpt3_radio};
    QLabel* pressed = labels[static_cast<std::size_t>(label)];
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
      Click(CentreOf(pressed), button);
    }
    QVERIFY(main_window_->lpt1_radio->isChecked());
    Click(pressed->mapTo(main_window_.get(), QPoint(pressed->width() - 2, 2)));  // its far corner
    QVERIFY(radios[static_cast<std::size_t>(label)]->isChecked());
    QCOMPARE(main_window_->port.selected_base, static_cast<std::uint16_t>(address));
    Click(CentreOf(pressed));  // already chosen: nothing new
    QCOMPARE(Recorded(), (Writes{{888, 0}}));
    QCOMPARE(LampsByte(), 0);
    Click(AtTwips(600, 1400));  // left lamp
    Click(CentreOf(main_window_->lpt1_label));
    QVERIFY(main_window_->lpt1_radio->isChecked());
    Click(AtTwips(3960, 1400));  // right lamp
    QCOMPARE(Recorded(), (Writes{{888, 0}, {address, 4}, {888, 5}}));
  }

  void arrowKeysChangeTheAddress() {
    ShowForm();
    main_window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main_window_.get()));
    main_window_->lpt1_radio->setFocus();
    QTest::keyClick(Handle(), Qt::Key_Down);
    QVERIFY(main_window_->lpt2_radio->isChecked());
    QCOMPARE(main_window_->port.selected_base, std::uint16_t{632});
    Click(AtTwips(3960, 1400));
    QTest::keyClick(Handle(), Qt::Key_Down);
    QCOMPARE(main_window_->port.selected_base, std::uint16_t{956});
    Click({90, 90});
    QTest::keyClick(Handle(), Qt::Key_Up);
    QTest::keyClick(Handle(), Qt::Key_Up);
    QVERIFY(main_window_->lpt1_radio->isChecked());
    Click({90, 90});
    QCOMPARE(Recorded(), (Writes{{888, 0}, {632, 1}, {956, 1}, {888, 1}}));
  }

  // A failing port shows at once as a line with the full message as its
  // tooltip, and once on standard error per change; a good write clears it.
  void failuresShowAndClear() {
    ShowForm();
    const QList<QRect> places = [&] {
      QList<QRect> r;
      for (const QWidget* w : main_window_->findChildren<QWidget*>())
        r.append(w->geometry());
      return r;
    }();
    StderrCapture err(dir_.filePath(QStringLiteral("stderr")));
    const QByteArray busy = "Parallel port parport0 (0x378) is in use by lp; unload lp.";
    qputenv("PORTIO_FAIL", busy);
    Click(AtTwips(600, 1400));
    QVERIFY(main_window_->failure_line->isVisible());
    QCOMPARE(main_window_->failure_line->text(), QStringLiteral("Upis na port nije uspeo"));
    QCOMPARE(TipParagraphs().first(), QString::fromLatin1(busy));
    Click(AtTwips(600, 1400));
    Click({90, 90});
    QCOMPARE(err.WindowLines(), QStringList{"velmora: " + QString::fromLatin1(busy)});
    QCOMPARE(LampsByte(), 0);  // the lamps go on as pressed, written or not
    const QByteArray gone = "No parallel port at 0x378.";
    qputenv("PORTIO_FAIL", gone);
    Click({90, 90});
    QCOMPARE(TipParagraphs().first(), QString::fromLatin1(gone));
    QCOMPARE(err.WindowLines().size(), 2);
    qunsetenv("PORTIO_FAIL");
    Click(AtTwips(3960, 1400));
    QVERIFY(main_window_->failure_line->isHidden());
    QCOMPARE(main_window_->failure_line->toolTip(), QString());
    QCOMPARE(err.WindowLines().size(), 2);
    qputenv("PORTIO_FAIL", busy);
    Click({90, 90});
    QVERIFY(main_window_->failure_line->isVisible());
    QCOMPARE(err.WindowLines().size(), 3);
    err.Restore();
    QCOMPARE(Recorded(), (Writes{{888, 0}, {888, 1}}));
    QList<QRect> now;
    for (const QWidget* w : main_window_->findChildren<QWidget*>())
      now.append(w->geometry());
    QCOMPARE(now, places);
  }

  // With KeepLines, Load reads lpt1_radio's data register once (the recording
  // library gives the last byte written there) and lights the lamps from
  // bits 2, 1 and 0, writing nothing; the first press writes as usual.
  void keepLinesShowsThePortsLines_data() {
    QTest::addColumn<velmora::BaseAddresses>("addresses");
    QTest::addColumn<Writes>("before");  // what the port was given earlier
    QTest::addColumn<int>("lamps");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<Write>("write");
    const velmora::BaseAddresses defaults = velmora::kDefaultBaseAddresses;
    const QPoint left = AtTwips(600, 1400), middle = AtTwips(2280, 1400),
                 right = AtTwips(3960, 1400);
    QTest::newRow("bits 2 and 0 of F5")
        << defaults << Writes{{888, 0xF5}} << 5 << middle << Write{888, 7};
    QTest::newRow("the last byte there, not another port's")
        << defaults << Writes{{888, 3}, {632, 4}, {888, 6}} << 6 << left << Write{888, 2};
    QTest::newRow("the configured port")
        << velmora::BaseAddresses{0xDC00, 0x278, 0x3BC} << Writes{{888, 7}, {0xDC00, 1}} << 1
        << right << Write{0xDC00, 0};
    QTest::newRow("a port never written") << defaults << Writes{} << 0 << left << Write{888, 4};
  }

  void keepLinesShowsThePortsLines() {
    QFETCH(velmora::BaseAddresses, addresses);
    QFETCH(Writes, before);
    QFETCH(int, lamps);
    QFETCH(QPoint, press);
    QFETCH(Write, write);
    {
      std::ofstream record(recording_->path());
      for (const Write& w : before) {
        record << w.address << ' ' << w.byte << " 0\n";
      }
    }
    const QString reads = dir_.filePath(QStringLiteral("reads"));
    QFile::remove(reads);
    qputenv("PORTIO_READS", reads.toLocal8Bit());
    main_window_ = std::make_unique<MainWindow>(addresses, window::UserConfigFiles(),
                                                window::LoadMode::KeepLines);
    ShowForm();
    qunsetenv("PORTIO_READS");
    QCOMPARE(Recorded(), before);
    const std::vector<testing_support::RecordedWrite> read =
        testing_support::ReadRecording(reads.toStdString());
    QCOMPARE(read.size(), 1u);
    QCOMPARE(read.front().address, int{addresses[0]});
    QCOMPARE(LampsByte(), lamps);
    QCOMPARE(main_window_->panel.output_byte, lamps);
    for (int k = 0; k < 3; ++k) {
      const channel::Lamp& lamp = main_window_->panel.lamps[static_cast<std::size_t>(k)];
      const channel::Colour fill = (lamps >> k) & 1 ? lamp.lit : channel::kWhite;
      QCOMPARE(ShownColour(k), QColor(fill.r, fill.g, fill.b));
    }
    QVERIFY(main_window_->failure_line->isHidden());
    Click(press);
    QCOMPARE(Recorded(), before + Writes{write});
  }

  // A read that fails shows as a failed write does, and writes nothing.
  void keepLinesReadFailureShows() {
    StderrCapture err(dir_.filePath(QStringLiteral("stderr")));
    const QByteArray busy = "Parallel port parport0 (0x378) is in use by lp; unload lp.";
    qputenv("PORTIO_FAIL", busy);
    main_window_ = std::make_unique<MainWindow>(
        velmora::kDefaultBaseAddresses, window::UserConfigFiles(), window::LoadMode::KeepLines);
    ShowForm();
    QVERIFY(main_window_->failure_line->isVisible());
    QCOMPARE(TipParagraphs().first(), QString::fromLatin1(busy));
    QCOMPARE(err.WindowLines(), QStringList{"velmora: " + QString::fromLatin1(busy)});
    err.Restore();
    QCOMPARE(LampsByte(), 0);
    QCOMPARE(Recorded(), Writes{});
    qunsetenv("PORTIO_FAIL");
    Click(AtTwips(600, 1400));
    QVERIFY(main_window_->failure_line->isHidden());
    QCOMPARE(Recorded(), (Writes{{888, 4}}));
  }

  // Addresses given to the window: Load clears lpt1_radio's, each label names
  // its own, a radio selects its own and writes nothing, presses go there.
  void configuredAddressesAreNamedAndWritten() {
    main_window_ = std::make_unique<MainWindow>(velmora::BaseAddresses{0xDC00, 0xFFFF, 0x8000});
    ShowForm();
    QCOMPARE(Recorded(), (Writes{{56320, 0}}));
    QCOMPARE(main_window_->port.selected_base, std::uint16_t{0xDC00});
    QVERIFY(main_window_->lpt1_radio->isChecked());
    QCOMPARE(main_window_->lpt1_label->text(), QStringLiteral("LPT1: DC00"));
    QCOMPARE(main_window_->lpt2_label->text(), QStringLiteral("LPT2: FFFF"));
    QCOMPARE(main_window_->lpt3_label->text(), QStringLiteral("LPT3: 8000"));
    Click(AtTwips(600, 1400));  // left lamp: 4
    Click(CentreOf(main_window_->lpt2_radio));
    QCOMPARE(main_window_->port.selected_base, std::uint16_t{0xFFFF});
    QCOMPARE(Recorded().size(), 2);
    Click({90, 90});
    Click(CentreOf(main_window_->lpt3_radio));
    Click(AtTwips(3960, 1400));  // right lamp: 5
    Click(CentreOf(main_window_->lpt1_radio));
    Click({90, 90});
    QCOMPARE(Recorded(), (Writes{{56320, 0}, {56320, 4}, {65535, 4}, {32768, 5}, {56320, 5}}));
  }

  // The tooltip tells how to point the selected radio elsewhere, in the
  // file that set its address; the recording library has no report, so
  // there is no port to name.
  void failureTipNamesTheSelectedRadio() {
    main_window_ = std::make_unique<MainWindow>(
        velmora::BaseAddresses{0xDC00, 0xFFFF, 0x8000},
        std::array<QString, 3>{QStringLiteral("~/.config/velmora/velmora.conf"),
                               QStringLiteral("/etc/velmora-test/velmora.conf"),
                               QStringLiteral("/etc/xdg/velmora/velmora.conf")});
    ShowForm();
    StderrCapture err(dir_.filePath(QStringLiteral("stderr")));
    Click(CentreOf(main_window_->lpt2_radio));
    qputenv("PORTIO_FAIL", "No parallel port at 0xFFFF.");
    Click({90, 90});
    err.Restore();
    QCOMPARE(TipParagraphs(),
             (QStringList{"No parallel port at 0xFFFF.",
                          "For a port at another address, such as a PCI card's at 0xDC00: start "
                          "with --lpt2 0xDC00, or set lpt2 in /etc/velmora-test/velmora.conf."}));
  }

  void startUpFailureShowsWithTheWindow() {
    qputenv("PORTIO_FAIL", "No parallel port at 0x378.");
    StderrCapture err(dir_.filePath(QStringLiteral("stderr")));
    ShowForm();
    QVERIFY(main_window_->failure_line->isVisible());
    QCOMPARE(err.WindowLines(), QStringList{"velmora: No parallel port at 0x378."});
    qunsetenv("PORTIO_FAIL");
    Click({90, 90});
    QVERIFY(main_window_->failure_line->isHidden());
  }

  // Closing and destroying the window write nothing: the port keeps its byte.
  void closingWritesNothing() {
    ShowForm();
    Click(AtTwips(600, 1400));
    Click(AtTwips(3960, 1400));
    QVERIFY(main_window_->close());
    main_window_.reset();
    QCOMPARE(Recorded(), (Writes{{888, 0}, {888, 4}, {888, 5}}));
  }
};

QTEST_MAIN(MainWindowEventsTest)
#include "main_window_events_test.moc"
