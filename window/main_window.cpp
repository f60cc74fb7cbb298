#include "main_window.h"

#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <cstdio>

#include "accessibility.h"
#include "failure_tip.h"
#include "fitting_radio_style.h"
#include "hex.h"
#include "lamp_control.h"
#include "message.h"
#include "program_names.h"
#include "tooltip_on_focus.h"

namespace window {
namespace {

QRect Twips(int left, int top, int width, int height) {
  return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
          height / kTwipsPerPixel};
}

QRect Twips(const channel::TwipsRect& r) {
  return Twips(r.left, r.top, r.width, r.height);
}

// "MS Sans Serif" is not there on Linux. Liberation Sans takes its place: it
// is narrow enough that every caption fits the box it was laid out for, where
// Qt's usual DejaVu Sans is too wide. The window's larger fonts ask for the
// Central European character set (238); Qt's text is Unicode, so the Serbian
// letters need nothing of the kind.
constexpr const char* kSans = "Liberation Sans";

QFont SansSerif(double points, bool bold = false, bool italic = false) {
  QFont font(kSans);
  font.setPointSizeF(points);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

// The font of every control that has none of its own.
constexpr double kDefaultPoints = 8.25;

QLabel* MakeLabel(QWidget* parent, const QString& text, QRect place, QColor colour) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(place);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

QRadioButton* MakeRadio(QWidget* parent, const QString& text, QRect place) {
  auto* radio = new QRadioButton(text, parent);
  radio->setGeometry(place);
  return radio;
}

QColor ToQColor(channel::Colour c) {
  return {c.r, c.g, c.b};
}

// "LPT1: 378": the port's name and its base address in upper-case hex.
QString AddressCaption(int number, std::uint16_t address) {
  return QStringLiteral("LPT%1: %2")
      .arg(number)
      .arg(QString::fromStdString(velmora::HexDigits(address)));
}

}  // namespace

std::array<QString, 3> UserConfigFiles() {
  const QString file = QStringLiteral("~/.config/velmora/velmora.conf");
  return {file, file, file};
}

MainWindow::MainWindow(velmora::BaseAddresses addresses, std::array<QString, 3> config_files,
                       LoadMode load)
    : port(PORTIO_LIBRARY_NAME, addresses), load_(load), config_files_(std::move(config_files)) {
  InstallAccessibleInterfaces<staticMetaObject>();
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  // A plain top-level window, not a dialog: a dialog without a parent is
  // marked transient and leaves the taskbar. Close box only, fixed size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(SansSerif(kDefaultPoints));
  const QColor default_text = palette().color(QPalette::WindowText);

  title_label = MakeLabel(this, QStringLiteral("VELMORA"), Twips(120, 120, 4215, 375), {0, 0, 192});
  title_label->setFont(SansSerif(17.25, true));

  const QColor channel_green(0, 128, 0);
  channel_labels[0] =
      MakeLabel(this, QStringLiteral("Kanal1"), Twips(120, 2160, 855, 375), channel_green);
  channel_labels[1] =
      MakeLabel(this, QStringLiteral("Kanal2"), Twips(1800, 2160, 855, 375), channel_green);
  channel_labels[2] =
      MakeLabel(this, QStringLiteral("Kanal3"), Twips(3480, 2160, 855, 375), channel_green);
  for (int k = 0; k < 3; ++k) {
    channel_labels[static_cast<std::size_t>(k)]->setFont(SansSerif(13.5));
  }

  port_choice = new QGroupBox(QStringLiteral("Bazna Adresa - Heksa"), this);
  port_choice->setGeometry(Twips(120, 2640, 1815, 1215));
  {
    QPalette palette = port_choice->palette();
    palette.setColor(QPalette::WindowText, QColor(192, 0, 192));
    port_choice->setPalette(palette);
  }

  // Only the circle of each button shows; the label beside it names the port.
  lpt1_radio = MakeRadio(port_choice, QStringLiteral("Option1"), Twips(240, 360, 255, 195));
  lpt2_radio = MakeRadio(port_choice, QStringLiteral("Option2"), Twips(240, 600, 255, 195));
  lpt3_radio = MakeRadio(port_choice, QStringLiteral("Option3"), Twips(240, 840, 255, 195));
  // A child of the window made after the frame, so it outlives the buttons.
  auto* radio_style = new FittingRadioStyle(Twips(0, 0, 0, 195).height(), this);
  for (QRadioButton* radio : {lpt1_radio, lpt2_radio, lpt3_radio}) {
    radio->setStyle(radio_style);
    // Keep the toolkit's text colour rather than the frame's caption colour.
    QPalette palette = radio->palette();
    palette.setColor(QPalette::WindowText, default_text);
    radio->setPalette(palette);
  }
  lpt1_radio->setChecked(true);

  const QColor address_brown(128, 64, 64);
  lpt1_label = MakeLabel(port_choice, AddressCaption(1, addresses[0]), Twips(600, 360, 975, 255),
                         address_brown);
  lpt2_label = MakeLabel(port_choice, AddressCaption(2, addresses[1]), Twips(600, 600, 1095, 255),
                         address_brown);
  lpt3_label = MakeLabel(port_choice, AddressCaption(3, addresses[2]), Twips(600, 840, 1095, 255),
                         address_brown);

  author_label =
      MakeLabel(this, QStringLiteral("By Orvandel"), Twips(2400, 3120, 1695, 375), {192, 0, 0});
  author_label->setFont(SansSerif(9.75, false, true));

  // Free surface right of the frame, above "By Orvandel". Presses on it pass
  // on to the window like presses on the bare surface around it.
  failure_line = MakeLabel(this, QStringLiteral("Upis na port nije uspeo"),
                           Twips(2040, 2640, 2415, 435), {255, 0, 0});
  failure_line->setWordWrap(true);
  failure_line->hide();
  // Qt shows tooltips on hover only in the active window; the failure's
  // message is worth reading also beside another window, the terminal
  // where the user tries its advice.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  // Its message, in the tooltip, is for the keyboard too.
  new ToolTipOnFocus(failure_line);  // owned by the line

  // A press on a label, on the frame or on a radio button is no mouse-down
  // of the window, with any button. Qt would hand a press that these ignore
  // on to the window, so stop it here. The filter notes each such press.
  for (QWidget* control : std::initializer_list<QWidget*>{
           title_label, channel_labels[0], channel_labels[1], channel_labels[2], author_label,
           port_choice, lpt1_radio, lpt2_radio, lpt3_radio, lpt1_label, lpt3_label, lpt2_label}) {
    control->setAttribute(Qt::WA_NoMousePropagation);
    control->installEventFilter(this);
  }

  // toggled(true), not clicked: clicked fires again for the button that is
  // already selected, and toggled also follows a selection by the program.
  const auto connect_radio = [this](QRadioButton* radio, channel::BaseAddressButton button) {
    connect(radio, &QRadioButton::toggled, this, [this, button](bool checked) {
      if (checked) {
        port.SelectBaseAddress(button);
      }
    });
  };
  connect_radio(lpt1_radio, channel::BaseAddressButton::Lpt1);
  connect_radio(lpt2_radio, channel::BaseAddressButton::Lpt2);
  connect_radio(lpt3_radio, channel::BaseAddressButton::Lpt3);

  // Tab goes from the port choice to the lamps left to right, then to the
  // failure line while it shows. The port choice stays first, so the focus
  // starts where it always did, and the window looks the same until Tab.
  QWidget* previous = lpt3_radio;
  for (int k = 2; k >= 0; --k) {
    const auto index = static_cast<std::size_t>(k);
    auto* lamp = new LampControl(panel.lamps[index], LampRect(k), this);
    lamp_controls[index] = lamp;
    channel_labels[2 - index]->setBuddy(lamp);  // the caption names the lamp
    connect(lamp, &LampControl::pressed, this, [this, k] { LampPress(k); });
    setTabOrder(previous, lamp);
    previous = lamp;
  }
  setTabOrder(previous, failure_line);
  // Each port's label names its radio button, whose own caption is hidden.
  lpt1_label->setBuddy(lpt1_radio);
  lpt2_label->setBuddy(lpt2_radio);
  lpt3_label->setBuddy(lpt3_radio);

  // Centre the client area, not the frame around it: setGeometry places the
  // client area, where move() would place the frame's corner.
  if (const QScreen* where = screen()) {
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), where->geometry()));
  }
}

MainWindow::~MainWindow() {
  // The lamps' controls read the panel, which goes before QWidget's
  // destructor deletes the children.
  for (LampControl*& lamp : lamp_controls) {
    delete lamp;
    lamp = nullptr;
  }
}

QRect MainWindow::LampRect(int index) const {
  return Twips(panel.lamps[static_cast<std::size_t>(index)].rect);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!loaded_ && !event->spontaneous()) {
    loaded_ = true;
    Load();
  }
}

void MainWindow::Load() {
  if (load_ == LoadMode::KeepLines) {
    KeepLines();
    return;
  }
  ShowOutcome(port.StartUp());
}

void MainWindow::KeepLines() {
  port.SelectBaseAddress(channel::BaseAddressButton::Lpt1);
  const velmora::Result<std::uint8_t> lines = port.ReadOutput();
  if (!lines) {
    ShowOutcome(velmora::Error{lines.error()});
    return;
  }
  for (std::size_t k = 0; k < panel.lamps.size(); ++k) {
    channel::Lamp& lamp = panel.lamps[k];
    lamp.fill = (*lines >> k) & 1U ? lamp.lit : channel::kWhite;
  }
  panel.ComposeOutput();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  for (int k = 0; k < 3; ++k) {
    const QRect place = LampRect(k);
    if (!event->rect().intersects(place)) {
      continue;
    }
    // An opaque fill inside a one-pixel black border, both within the rectangle.
    painter.fillRect(place, ToQColor(panel.lamps[static_cast<std::size_t>(k)].fill));
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(place).adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  last_press_handled_ = true;
  PressAt(event->position());
  event->accept();
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double-click is not a press.
  if (!last_press_handled_) {
    last_press_handled_ = true;
    PressAt(event->position());
  }
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    last_press_handled_ = false;
  }
  // A press of the left button on the label that names a radio button
  // chooses that button, as a press on the button does: by its click, so
  // the window hears of it as of any selection. It writes nothing.
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (const auto* label = qobject_cast<QLabel*>(watched)) {
      if (auto* radio = qobject_cast<QRadioButton*>(label->buddy())) {
        radio->setFocus(Qt::MouseFocusReason);
        radio->click();
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::PressAt(QPointF position) {
  // Twips of the client area, from logical pixels.
  const QPointF at = position * kTwipsPerPixel;
  Press(static_cast<float>(at.x()), static_cast<float>(at.y()));
}

void MainWindow::LampPress(int index) {
  const channel::TwipsRect& r = panel.lamps[static_cast<std::size_t>(index)].rect;
  Press(static_cast<float>(r.left) + static_cast<float>(r.width) / 2,
        static_cast<float>(r.top) + static_cast<float>(r.height) / 2);
}

void MainWindow::Press(float x, float y) {
  std::array<channel::Colour, 3> before{};
  for (std::size_t k = 0; k < 3; ++k) {
    before[k] = panel.lamps[k].fill;
  }
  const velmora::Status outcome = panel.Press(x, y, port);
  for (std::size_t k = 0; k < 3; ++k) {
    if (panel.lamps[k].fill != before[k]) {
      repaint(LampRect(static_cast<int>(k)));
      lamp_controls[k]->AnnounceToggle();
    }
  }
  ShowOutcome(outcome);
}

void MainWindow::ShowOutcome(const velmora::Status& outcome) {
  if (outcome.ok()) {
    if (shown_failure_) {
      shown_failure_.reset();
      failure_line->hide();
      failure_line->setToolTip({});
    }
    return;
  }
  if (shown_failure_ == outcome.error()) {
    return;  // already on show and on standard error
  }
  shown_failure_ = outcome.error();
  // Asked only when the message changes, and about no address: the message
  // covers the one that failed. Neither the report nor the bases write.
  failure_line->setToolTip(FailureTip(outcome.error(), port.Report({}), port.LookUpKernelBases(),
                                      port.Addresses(), port.selected_base, config_files_, font()));
  failure_line->show();
  velmora::SayLine(stderr, velmora::kWindowProgram, outcome.error());
}

}  // namespace window
