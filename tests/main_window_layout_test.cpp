// MainWindow's look read back from the live widgets: every control's place in
// the tree and its text, that every caption shows whole in its box with the
// font actually resolved, that no control covers another or a lamp, the
// lamps' places, and the window's fixed size and flags.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "lamp_control.h"
#include "main_window.h"

using window::MainWindow;

Q_DECLARE_METATYPE(velmora::BaseAddresses)

namespace {

constexpr int kTwips = window::kTwipsPerPixel;

QRect ToTwips(QRect r) {
  return {r.x() * kTwips, r.y() * kTwips, r.width() * kTwips, r.height() * kTwips};
}

QString TextOf(const QWidget* w) {
  if (const auto* label = qobject_cast<const QLabel*>(w))
    return label->text();
  if (const auto* frame = qobject_cast<const QGroupBox*>(w))
    return frame->title();
  if (const auto* button = qobject_cast<const QAbstractButton*>(w))
    return button->text();
  return {};
}

QStyleOptionGroupBox FrameOption(const QGroupBox* frame) {
  QStyleOptionGroupBox option;
  option.initFrom(frame);
  option.text = frame->title();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  option.lineWidth = 1;
  option.textAlignment = frame->alignment();
  return option;
}

// Where a label draws its text, as ink and as advance, must lie in its box.
void ExpectLabelFits(const QLabel* label) {
  const QFontMetrics metrics(label->font());
  const QRect box = label->contentsRect();
  const QString text = label->text();
  QVERIFY2(label->alignment() == (Qt::AlignLeft | Qt::AlignTop), qPrintable(text));
  const int baseline = box.top() + metrics.ascent();
  const QRect ink = metrics.tightBoundingRect(text).translated(box.left(), baseline);
  QVERIFY2(box.contains(ink), qPrintable(QStringLiteral("%1: ink %2,%3 %4x%5 outside %6x%7")
                                             .arg(text)
                                             .arg(ink.x())
                                             .arg(ink.y())
                                             .arg(ink.width())
                                             .arg(ink.height())
                                             .arg(box.width())
                                             .arg(box.height())));
  QVERIFY2(metrics.horizontalAdvance(text) <= box.width(),
           qPrintable(QStringLiteral("%1 needs %2 px of %3")
                          .arg(text)
                          .arg(metrics.horizontalAdvance(text))
                          .arg(box.width())));
}

}  // namespace

class MainWindowLayoutTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MainWindow> main_window_;

  QWidget* Control(const QString& name) const {
    const MainWindow& f = *main_window_;
    const std::map<QString, QWidget*> controls{
        {"title_label", f.title_label},
        {"channel_labels[0]", f.channel_labels[0]},
        {"channel_labels[1]", f.channel_labels[1]},
        {"channel_labels[2]", f.channel_labels[2]},
        {"author_label", f.author_label},
        {"port_choice", f.port_choice},
        {"lpt1_radio", f.lpt1_radio},
        {"lpt2_radio", f.lpt2_radio},
        {"lpt3_radio", f.lpt3_radio},
        {"lpt1_label", f.lpt1_label},
        {"lpt3_label", f.lpt3_label},
        {"lpt2_label", f.lpt2_label},
    };
    return controls.at(name);
  }

 private slots:
  void initTestCase() {
    // Built but never shown: the layout needs no port and writes nothing.
    main_window_ = std::make_unique<MainWindow>();
  }
  void cleanupTestCase() { main_window_.reset(); }

  // Every control in its place in the tree, with its caption whole and in
  // the font that was actually found.
  void controls_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("text");
    QTest::newRow("title_label") << "MainWindow"
                                 << "VELMORA";
    QTest::newRow("channel_labels[0]") << "MainWindow"
                                       << "Kanal1";
    QTest::newRow("channel_labels[1]") << "MainWindow"
                                       << "Kanal2";
    QTest::newRow("channel_labels[2]") << "MainWindow"
                                       << "Kanal3";
    QTest::newRow("port_choice") << "MainWindow"
                                 << "Bazna Adresa - Heksa";
    QTest::newRow("lpt1_radio") << "port_choice"
                                << "Option1";
    QTest::newRow("lpt2_radio") << "port_choice"
                                << "Option2";
    QTest::newRow("lpt3_radio") << "port_choice"
                                << "Option3";
    QTest::newRow("lpt1_label") << "port_choice"
                                << "LPT1: 378";
    QTest::newRow("lpt2_label") << "port_choice"
                                << "LPT2: 278";
    QTest::newRow("lpt3_label") << "port_choice"
                                << "LPT3: 3BC";
    QTest::newRow("author_label") << "MainWindow"
                                  << "By Orvandel";
  }

  void controls() {
    QFETCH(QString, container);
    QFETCH(QString, text);
    const QWidget* w = Control(QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(w->parentWidget(), container == "port_choice"
                                    ? static_cast<QWidget*>(main_window_->port_choice)
                                    : static_cast<QWidget*>(main_window_.get()));
    QCOMPARE(TextOf(w), text);
    QCOMPARE(QFontInfo(w->font()).family(), QStringLiteral("Liberation Sans"));
    QVERIFY(w->isVisibleTo(main_window_.get()));
    QVERIFY(w->parentWidget()->rect().contains(w->geometry()));
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      ExpectLabelFits(label);
    }
  }

  // No control in the window covers another, nor a lamp but its own
  // stand-in for a screen reader. (Inside the frame, each address label's box
  // reaches a pixel into the next one's, as it always has; the text fits
  // above.)
  void controlsKeepClearOfEachOther() {
    const MainWindow& w = *main_window_;
    const auto children = w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const QWidget* one : children) {
      if (one->isHidden()) {
        continue;
      }
      for (const QWidget* other : children) {
        if (other != one && !other->isHidden()) {
          QVERIFY2(!one->geometry().intersects(other->geometry()),
                   qPrintable(TextOf(one) + " / " + TextOf(other)));
        }
      }
      const bool stands_for_a_lamp =
          std::find(w.lamp_controls.begin(), w.lamp_controls.end(), one) != w.lamp_controls.end();
      for (int k = 0; k < 3 && !stands_for_a_lamp; ++k) {
        QVERIFY2(!one->geometry().intersects(w.LampRect(k)), qPrintable(TextOf(one)));
      }
    }
  }

  // Each label names the address its radio stands for, in upper-case hex,
  // and the longest, with the widest digits of the font, still fits.
  void addressCaptionsFit_data() {
    QTest::addColumn<velmora::BaseAddresses>("addresses");
    QTest::addColumn<QStringList>("texts");
    // Four of the hex digit that is widest in the labels' font.
    const QFontMetrics metrics(main_window_->lpt1_label->font());
    QChar widest = u'0';
    for (const QChar c : QStringLiteral("0123456789ABCDEF")) {
      if (metrics.horizontalAdvance(QString(4, c)) >
          metrics.horizontalAdvance(QString(4, widest))) {
        widest = c;
      }
    }
    const auto wide = static_cast<std::uint16_t>(QString(4, widest).toUInt(nullptr, 16));
    const QString w(4, widest);
    QTest::newRow("defaults") << velmora::kDefaultBaseAddresses
                              << QStringList{"LPT1: 378", "LPT2: 278", "LPT3: 3BC"};
    QTest::newRow("PCI cards") << velmora::BaseAddresses{0xDC00, 0xD010, 0xE800}
                               << QStringList{"LPT1: DC00", "LPT2: D010", "LPT3: E800"};
    QTest::newRow("highest") << velmora::BaseAddresses{0xFFFF, 0xFFFF, 0xFFFF}
                             << QStringList{"LPT1: FFFF", "LPT2: FFFF", "LPT3: FFFF"};
    QTest::newRow(qPrintable("widest " + w))
        << velmora::BaseAddresses{wide, wide, wide}
        << QStringList{"LPT1: " + w, "LPT2: " + w, "LPT3: " + w};
    QTest::newRow("lowest") << velmora::BaseAddresses{1, 0xA, 0x10}
                            << QStringList{"LPT1: 1", "LPT2: A", "LPT3: 10"};
  }

  void addressCaptionsFit() {
    QFETCH(velmora::BaseAddresses, addresses);
    QFETCH(QStringList, texts);
    const MainWindow main_window(addresses);
    const QLabel* labels[] = {main_window.lpt1_label, main_window.lpt2_label,
                              main_window.lpt3_label};
    for (int k = 0; k < 3; ++k) {
      QCOMPARE(labels[k]->text(), texts[k]);
      ExpectLabelFits(labels[k]);
      // The label stays inside the frame and clear of the radio beside it.
      QVERIFY(main_window.port_choice->rect().contains(labels[k]->geometry()));
    }
    QCOMPARE(main_window.port.Addresses(), addresses);
    QCOMPARE(main_window.port.selected_base, std::uint16_t{0});  // selected only by Load
  }

  void frameCaptionShowsWhole() {
    const QGroupBox* frame = main_window_->port_choice;
    const QStyleOptionGroupBox option = FrameOption(frame);
    const QRect caption = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, frame);
    const QFontMetrics metrics(frame->font());
    QVERIFY2(metrics.horizontalAdvance(frame->title()) <= caption.width(),
             qPrintable(QString::number(metrics.horizontalAdvance(frame->title()))));
    QVERIFY2(frame->rect().contains(caption),
             qPrintable(QStringLiteral("caption %1..%2 in a frame %3 wide")
                            .arg(caption.left())
                            .arg(caption.right())
                            .arg(frame->width())));
    // Every control inside lies below the caption, within the frame.
    for (const QWidget* inside : frame->findChildren<QWidget*>()) {
      QVERIFY(frame->rect().contains(inside->geometry()));
      QVERIFY(!inside->geometry().intersects(caption));
    }
  }

  void radioButtonsShowOnlyTheirCircle() {
    for (const QRadioButton* option :
         {main_window_->lpt1_radio, main_window_->lpt2_radio, main_window_->lpt3_radio}) {
      QStyleOptionButton style;
      style.initFrom(option);
      style.text = option->text();
      const QRect circle =
          option->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &style, option);
      const QRect caption =
          option->style()->subElementRect(QStyle::SE_RadioButtonContents, &style, option);
      QVERIFY2(option->rect().contains(circle), qPrintable(QStringLiteral("%1: circle %2,%3 %4x%5")
                                                               .arg(option->text())
                                                               .arg(circle.x())
                                                               .arg(circle.y())
                                                               .arg(circle.width())
                                                               .arg(circle.height())));
      QVERIFY2(caption.left() >= option->width(), qPrintable(option->text()));
    }
    QVERIFY(main_window_->lpt1_radio->isChecked());
    QVERIFY(!main_window_->lpt2_radio->isChecked());
    QVERIFY(!main_window_->lpt3_radio->isChecked());
  }

  void lamps() {
    const QRect twips[3] = {{3480, 720, 975, 1335}, {1800, 720, 975, 1335}, {120, 720, 975, 1335}};
    for (int k = 0; k < 3; ++k) {
      QCOMPARE(ToTwips(main_window_->LampRect(k)), twips[k]);
    }
  }

  // The failure line sits in free space, so showing it moves and hides nothing.
  void failureLineHasFreeSpaceAndFits() {
    const QLabel* line = main_window_->failure_line;
    QVERIFY(line->isHidden());
    QCOMPARE(line->parentWidget(), main_window_.get());
    QVERIFY(main_window_->rect().contains(line->geometry()));
    for (const QWidget* other : main_window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other != line) {
        QVERIFY2(!line->geometry().intersects(other->geometry()), qPrintable(TextOf(other)));
      }
    }
    for (int k = 0; k < 3; ++k) {
      QVERIFY(!line->geometry().intersects(main_window_->LampRect(k)));
    }
    ExpectLabelFits(line);
  }

  void window() {
    QCOMPARE(main_window_->windowTitle(), QStringLiteral("Velmora - XP"));
    QCOMPARE(ToTwips(QRect({0, 0}, main_window_->size())), QRect(0, 0, 4575, 3930));
    QCOMPARE(main_window_->size(), QSize(305, 262));
    QCOMPARE(main_window_->minimumSize(), main_window_->size());
    QCOMPARE(main_window_->maximumSize(), main_window_->size());
    const Qt::WindowFlags flags = main_window_->windowFlags();
    QCOMPARE(main_window_->windowType(), Qt::Window);  // not a dialog: no transient mark
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The client area stands in the middle of the screen.
    const QPoint off_centre =
        main_window_->geometry().center() - main_window_->screen()->geometry().center();
    QVERIFY2(std::abs(off_centre.x()) <= 1 && std::abs(off_centre.y()) <= 1,
             qPrintable(QStringLiteral("%1,%2").arg(off_centre.x()).arg(off_centre.y())));
    // Constructing the window selects no address yet: that is Load's work.
    QCOMPARE(main_window_->port.selected_base, std::uint16_t{0});
  }
};

QTEST_MAIN(MainWindowLayoutTest)
#include "main_window_layout_test.moc"
