// The failure line's tooltip: the write's message, the library's report of
// the machine's ports shown as text, how to point a radio at one, all in the
// window's font and with no command broken across lines. The last case runs
// the window with a port library that reports and fails on request.
#include "failure_tip.h"

#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <memory>

#include "main_window.h"
#include "support/recording.h"
#include "support/tooltip_text.h"

Q_DECLARE_METATYPE(velmora::BaseAddresses)

namespace {

using testing_support::TooltipParagraphs;

// What the real library says when neither ppdev nor direct I/O works.
const std::string kMessage =
    "Cannot write to the parallel port at 0x378. Tried ppdev: the kernel's parallel-port driver "
    "is not loaded (no /proc/sys/dev/parport). Tried direct I/O: ioperm refused 0x378 (needs "
    "CAP_SYS_RAWIO). To get access, load the drivers as root (sudo modprobe parport_pc ppdev), add "
    "your user to group lp as root (sudo usermod -aG lp $USER) and log in again.";

const std::string kPorts =
    "parport0  0x3BC  IRQ 7     modes PCSPP,TRISTATE  held by <lp> & co\n"
    "parport1  0xDC00 IRQ none  /dev/parport1 crw-rw---- root:lp, you may open it\n";

std::vector<std::uint16_t> Bases(const QList<int>& list) {
  std::vector<std::uint16_t> bases;
  for (const int base : list) {
    bases.push_back(static_cast<std::uint16_t>(base));
  }
  return bases;
}

// What a library without PortBases gives.
velmora::Result<std::vector<std::uint16_t>> NoBases() {
  return velmora::Error{"The port library x has no routine PortBases."};
}

QString Home(const QString& rest) {
  return QDir::homePath() + rest;
}

// `file` for each radio.
std::array<QString, 3> Each(const QString& file) {
  return {file, file, file};
}

// Whether `text` starts and ends on different lines when `html` is laid out
// `width` pixels wide.
bool Broken(const QString& html, const QString& text, int width) {
  QTextDocument tip;
  tip.setHtml(html);
  tip.setTextWidth(width);
  tip.size();  // lays it out
  QString pattern;
  for (const QChar c : text) {
    pattern += QRegularExpression::escape(QString(c)) + QStringLiteral("\\x{2060}?");
  }
  const QRegularExpressionMatch match = QRegularExpression(pattern).match(tip.toPlainText());
  const int at = match.hasMatch() ? static_cast<int>(match.capturedStart()) : -1;
  if (at < 0) {
    qWarning("%s is not in the tooltip", qPrintable(text));
    return true;
  }
  const QTextBlock block = tip.findBlock(at);
  const QTextLayout* layout = block.layout();
  const int first = layout->lineForTextPosition(at - block.position()).lineNumber();
  const int last =
      layout->lineForTextPosition(static_cast<int>(match.capturedEnd()) - 1 - block.position())
          .lineNumber();
  return first != last;
}

}  // namespace

class FailureTipTest : public QObject {
  Q_OBJECT

 private:
  QFont font_{QStringLiteral("Liberation Sans")};

 private slots:
  void initTestCase() { font_.setPointSizeF(8.25); }

  // The report as the library gives it, the bases it names (none where the
  // library lacks PortBases), and the paragraphs after the message.
  void paragraphs_data() {
    QTest::addColumn<bool>("reported");  // else `report` is why there is none
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("based");  // else the library has no PortBases
    QTest::addColumn<QList<int>>("bases");
    QTest::addColumn<velmora::BaseAddresses>("addresses");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("expected");  // after the message
    const bool report = true;
    const bool based = true;
    const QString ports = QString::fromStdString(kPorts).trimmed();
    const QStringList lines = ports.split(u'\n');
    const QList<int> kernel{0x3BC, 0xDC00};  // the ports of kPorts
    // clang-format off
    QTest::newRow("a port the radios miss")
        << report << QString::fromStdString(kPorts) << based << kernel
        << velmora::kDefaultBaseAddresses << 888
        << QStringList{lines[0], lines[1],
                       "To use the port at 0xDC00: start with --lpt1 0xDC00, or set lpt1 in "
                       "~/.config/velmora/velmora.conf."};
    QTest::newRow("the radio that failed")
        << report << QString::fromStdString(kPorts) << based << kernel
        << velmora::kDefaultBaseAddresses << 632
        << QStringList{lines[0], lines[1],
                       "To use the port at 0xDC00: start with --lpt2 0xDC00, or set lpt2 in "
                       "~/.config/velmora/velmora.conf."};
    QTest::newRow("every port has a radio")
        << report << QString::fromStdString(kPorts) << based << kernel
        << velmora::BaseAddresses{0xDC00, 0x3BC, 0x278} << 0x278
        << QStringList{lines[0], lines[1],
                       "For a port at another address, such as a PCI card's at 0xDC00: start "
                       "with --lpt3 0xDC00, or set lpt3 in ~/.config/velmora/velmora.conf."};
    // The suggestion is the kernel's, whatever words the report is in; a
    // parportN with no I/O address (0) and one a radio has are passed over.
    QTest::newRow("a report in other words")
        << report << "Two ports, one at fifty-seven thousand and some.\n" << based
        << QList<int>{0, 0x378, 0xE800, 0xDC00} << velmora::kDefaultBaseAddresses << 888
        << QStringList{"Two ports, one at fifty-seven thousand and some.",
                       "To use the port at 0xE800: start with --lpt1 0xE800, or set lpt1 in "
                       "~/.config/velmora/velmora.conf."};
    QTest::newRow("only a port with no address")
        << report << "One port, with no I/O address.\n" << based << QList<int>{0}
        << velmora::kDefaultBaseAddresses << 888
        << QStringList{"One port, with no I/O address.",
                       "For a port at another address, such as a PCI card's at 0xDC00: start "
                       "with --lpt1 0xDC00, or set lpt1 in ~/.config/velmora/velmora.conf."};
    QTest::newRow("no driver")
        << report
        << "No parallel-port driver is loaded (no /proc/sys/dev/parport).\n"
           "Load it as root (sudo modprobe parport_pc ppdev).\n\n"
        << based << QList<int>{} << velmora::kDefaultBaseAddresses << 888
        << QStringList{"No parallel-port driver is loaded (no /proc/sys/dev/parport).",
                       "Load it as root (sudo modprobe parport_pc ppdev).",
                       "For a port at another address, such as a PCI card's at 0xDC00: start "
                       "with --lpt1 0xDC00, or set lpt1 in ~/.config/velmora/velmora.conf."};
    // Without PortBases no address is read from the report's text.
    QTest::newRow("no PortBases")
        << report << QString::fromStdString(kPorts) << !based << QList<int>{}
        << velmora::kDefaultBaseAddresses << 888
        << QStringList{lines[0], lines[1],
                       "For a port at another address, such as a PCI card's at 0xDC00: start "
                       "with --lpt1 0xDC00, or set lpt1 in ~/.config/velmora/velmora.conf."};
    QTest::newRow("no PortReport")
        << false
        << "The port library x has no routine PortReport." << based << kernel
        << velmora::kDefaultBaseAddresses << 888
        << QStringList{"To use the port at 0xDC00: start with --lpt1 0xDC00, or set lpt1 in "
                       "~/.config/velmora/velmora.conf."};
    QTest::newRow("neither")
        << false
        << "The port library x has no routine PortReport." << !based << QList<int>{}
        << velmora::kDefaultBaseAddresses << 888
        << QStringList{"For a port at another address, such as a PCI card's at 0xDC00: start "
                       "with --lpt1 0xDC00, or set lpt1 in ~/.config/velmora/velmora.conf."};
    // clang-format on
  }

  void paragraphs() {
    QFETCH(bool, reported);
    QFETCH(QString, report);
    QFETCH(bool, based);
    QFETCH(QList<int>, bases);
    QFETCH(velmora::BaseAddresses, addresses);
    QFETCH(int, selected);
    QFETCH(QStringList, expected);
    const QString html = window::FailureTip(
        kMessage,
        reported ? velmora::Result<std::string>(report.toStdString())
                 : velmora::Error{report.toStdString()},
        based ? velmora::Result<std::vector<std::uint16_t>>(Bases(bases)) : NoBases(), addresses,
        static_cast<std::uint16_t>(selected),
        Each(Home(QStringLiteral("/.config/velmora/velmora.conf"))), font_);
    QCOMPARE(TooltipParagraphs(html), QStringList{QString::fromStdString(kMessage)} + expected);
  }

  // The library's text is text, whatever it holds; a path outside the home
  // folder stays whole.
  void libraryTextIsNotMarkup() {
    const QString html = window::FailureTip("Port <b>0x378</b> & more",
                                            velmora::Result<std::string>("parport0 <i>0x378</i>\n"),
                                            NoBases(), velmora::kDefaultBaseAddresses, 888,
                                            Each(QStringLiteral("/etc/<x>/velmora.conf")), font_);
    const QStringList paragraphs = TooltipParagraphs(html);
    QCOMPARE(paragraphs.value(0), QStringLiteral("Port <b>0x378</b> & more"));
    QCOMPARE(paragraphs.value(1), QStringLiteral("parport0 <i>0x378</i>"));
    QVERIFY2(paragraphs.value(2).endsWith(QStringLiteral("set lpt1 in /etc/<x>/velmora.conf.")),
             qPrintable(paragraphs.value(2)));
  }

  void everyFragmentIsInTheWindowsFont() {
    QTextDocument tip;
    tip.setHtml(window::FailureTip(kMessage, velmora::Result<std::string>(kPorts), NoBases(),
                                   velmora::kDefaultBaseAddresses, 888, Each(Home({})), font_));
    int fragments = 0;
    for (QTextBlock block = tip.begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QFont font = it.fragment().charFormat().font();
        QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(font.pointSizeF(), 8.25);
        ++fragments;
      }
    }
    QVERIFY(fragments >= 4);
  }

  // At any width a tooltip may take, no command breaks. The same text
  // without the marks that keep them whole does break: the widths are
  // narrow enough to show it.
  void noCommandIsBrokenAcrossLines() {
    const QString html =
        window::FailureTip(kMessage,
                           velmora::Result<std::string>(
                               kPorts + "Load it as root (sudo modprobe parport_pc ppdev).\n"),
                           velmora::Result<std::vector<std::uint16_t>>({0x3BC, 0xDC00}),
                           velmora::kDefaultBaseAddresses, 888,
                           Each(Home(QStringLiteral("/.config/velmora/velmora.conf"))), font_);
    QString unmarked = html;
    unmarked.remove(QStringLiteral("<nobr>"))
        .remove(QStringLiteral("</nobr>"))
        .remove(QChar(0x2060));
    unmarked.replace(QStringLiteral("white-space:pre"), QStringLiteral("white-space:normal"));
    const QStringList commands{"sudo modprobe parport_pc ppdev", "sudo usermod -aG lp $USER",
                               "--lpt1 0xDC00", "~/.config/velmora/velmora.conf",
                               "/proc/sys/dev/parport"};
    QSet<QString> breakable;
    // From about the widest unbreakable run, a command in parentheses with its comma.
    for (int width = 200; width <= 600; width += 3) {
      for (const QString& command : commands) {
        QVERIFY2(!Broken(html, command, width),
                 qPrintable(QStringLiteral("%1 at %2 px").arg(command).arg(width)));
        if (Broken(unmarked, command, width)) {
          breakable.insert(command);
        }
      }
    }
    QCOMPARE(breakable.size(), commands.size());
  }

  // The pointer resting on the failure line shows its tooltip also while
  // another window is the active one, as when the user looks the message
  // up beside a terminal.
  void hoverShowsTheTipWhileAnotherWindowIsActive() {
    const testing_support::Recording recording;
    qputenv("PORTIO_FAIL", "No parallel port at 0x378.");
    auto main_window = std::make_unique<window::MainWindow>();
    main_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_window.get()));
    QVERIFY(main_window->failure_line->isVisible());
    QWidget other;
    other.setGeometry(0, 0, 100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!main_window->isActiveWindow());
    QTest::mouseMove(main_window->windowHandle(),
                     main_window->failure_line->geometry().center() + QPoint(1, 1));
    QTest::mouseMove(main_window->windowHandle(), main_window->failure_line->geometry().center());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), main_window->failure_line->toolTip());
    QToolTip::hideText();
  }

  // The window with a library that reports: the tooltip shows the report on
  // the ports (asked about no address: the message covers the one that
  // failed), and neither it nor the bases write. Run with one of two
  // libraries on the loader path, named by VELMORA_TIP_FIXTURE: "report",
  // whose report names a port the radios miss but which has no PortBases,
  // so no address is suggested; or "bases", whose report is in words of its
  // own and whose PortBases gives the port to suggest.
  void windowShowsTheLibrarysReport_data() {
    QTest::addColumn<QStringList>("expected");
    const QByteArray fixture = qgetenv("VELMORA_TIP_FIXTURE");
    if (fixture.isEmpty() || fixture == "report") {
      QTest::newRow("report") << QStringList{
          "No parallel port at 0x378.", "Fixture report for 0 addresses:",
          "parport0  0x378   IRQ 7     held by <lp> & \"friends\"",
          "parport1  0xDC00  IRQ none  /dev/parport1 crw-rw---- root:lp (sudo "
          "modprobe parport_pc ppdev)",
          "For a port at another address, such as a PCI card's at 0xDC00: start "
          "with --lpt1 0xDC00, or set lpt1 in ~/.config/velmora/velmora.conf."};
    } else if (fixture == "bases") {
      QTest::newRow("bases") << QStringList{
          "No parallel port at 0x378.", "Izveštaj: tri mesta, dva porta.",
          "Prvi je na osam-sedam-osam, treći na karti.",
          "To use the port at 0xE800: start with --lpt1 0xE800, or set lpt1 in "
          "~/.config/velmora/velmora.conf."};
    } else {
      QFAIL(qPrintable("VELMORA_TIP_FIXTURE names no known library: " + fixture));
    }
  }

  void windowShowsTheLibrarysReport() {
    QFETCH(QStringList, expected);
    const testing_support::Recording recording;
    qputenv("PORTIO_FAIL", "No parallel port at 0x378.");
    auto main_window = std::make_unique<window::MainWindow>();
    main_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_window.get()));
    QVERIFY(main_window->failure_line->isVisible());
    QCOMPARE(TooltipParagraphs(main_window->failure_line->toolTip()), expected);
    QCOMPARE(recording.Writes().size(), 0u);
    qunsetenv("PORTIO_FAIL");
    QTest::mouseClick(main_window->windowHandle(), Qt::LeftButton, {}, {90, 90});
    QVERIFY(main_window->failure_line->isHidden());
    QCOMPARE(recording.Writes(), (std::vector<testing_support::RecordedWrite>{{888, 0}}));

    // Shown as Qt shows tooltips: wrapped, and not wider than a screen.
    qputenv("PORTIO_FAIL", kMessage.c_str());
    QTest::mouseClick(main_window->windowHandle(), Qt::LeftButton, {}, {90, 90});
    QToolTip::showText(main_window->failure_line->mapToGlobal(QPoint(2, 2)),
                       main_window->failure_line->toolTip(), main_window->failure_line);
    const QLabel* shown = nullptr;
    QTRY_VERIFY((shown = [] {
                  for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w->inherits("QTipLabel") && w->isVisible()) {
                      return qobject_cast<const QLabel*>(w);
                    }
                  }
                  return static_cast<const QLabel*>(nullptr);
                }()) != nullptr);
    QVERIFY(shown->wordWrap());
    QVERIFY2(shown->width() <= main_window->screen()->geometry().width(),
             qPrintable(QString::number(shown->width())));
    QToolTip::hideText();
  }
};

QTEST_MAIN(FailureTipTest)
#include "failure_tip_test.moc"
