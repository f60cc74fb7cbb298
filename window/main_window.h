// The program's one window: three lamps with their captions, and the choice
// of the port's base address. It owns the channel state (the lamps, output_byte and
// selected_base), shows it, and turns the user's presses and radio selections
// into the channel control's events.
#pragma once

#include <QPointF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "lamp_panel.h"
#include "port_output.h"
#include "window_facts.h"

class QGroupBox;
class QLabel;
class QRadioButton;

namespace window {

class LampControl;

// Places and sizes are kept in twips, 1/1440 inch; at 96 dots per inch 15
// twips make one logical pixel. Logical pixels, not device pixels, so that
// a scaled screen keeps the proportions.
inline constexpr int kTwipsPerPixel = 15;

// What Load does with the port: clear its lines by writing 0, or read its
// data register once and show bits 2, 1 and 0 on the lamps, writing nothing.
enum class LoadMode { ClearLines, KeepLines };

// ~/.config/velmora/velmora.conf for each radio: where a user may set its
// address.
std::array<QString, 3> UserConfigFiles();

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // `addresses` are the base addresses of lpt1_radio, lpt2_radio and lpt3_radio;
  // `config_files` are, for each, the file that set it or where the user
  // may set it, for the failure's tooltip.
  explicit MainWindow(velmora::BaseAddresses addresses = velmora::kDefaultBaseAddresses,
                      std::array<QString, 3> config_files = UserConfigFiles(),
                      LoadMode load = LoadMode::ClearLines);
  ~MainWindow() override;

  // The channel state, for the whole run of the window.
  channel::LampPanel panel;  // lamps and output_byte
  channel::PortOutput port;  // selected_base

  // The controls, owned by the window as their Qt parent.
  QLabel* title_label = nullptr;            // "VELMORA"
  std::array<QLabel*, 3> channel_labels{};  // "Kanal1", "Kanal2", "Kanal3", left to right
  QLabel* author_label = nullptr;           // "By Orvandel"
  QGroupBox* port_choice = nullptr;         // the frame around the three ports
  QRadioButton* lpt1_radio = nullptr;
  QRadioButton* lpt2_radio = nullptr;
  QRadioButton* lpt3_radio = nullptr;
  QLabel* lpt1_label = nullptr;  // "LPT1: 378", naming lpt1_radio
  QLabel* lpt2_label = nullptr;
  QLabel* lpt3_label = nullptr;

  // Shown while the last write to the port failed; its tooltip holds the
  // port library's full message and what it knows of the machine's ports.
  // Hidden otherwise.
  QLabel* failure_line = nullptr;

  // The lamps' stops in the tab chain and their accessible objects, indexed
  // as panel.lamps. Each lies over its lamp and draws only its focus mark.
  std::array<LampControl*, 3> lamp_controls{};

  // The lamp panel.lamps[index] in logical pixels of the client area.
  QRect LampRect(int index) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Load: runs once, before the window is first shown.
  void Load();
  // Load without a write: lpt1_radio's port read, and its lines on the lamps.
  void KeepLines();
  // A press of any button at `position`, in logical pixels, on the free
  // surface, lamps included.
  void PressAt(QPointF position);
  // Space on a lamp, or an assistive tool's action on it: a press at the
  // lamp's centre.
  void LampPress(int index);
  // Every press ends here: the channel's press at (x, y) in twips, then
  // what it changed is shown.
  void Press(float x, float y);
  // Shows a failed write, or clears the failure once a write succeeds.
  void ShowOutcome(const velmora::Status& outcome);

  LoadMode load_;
  bool loaded_ = false;
  // Whether the last press in the window was handled as a mouse-down here.
  // Qt delivers a second press in quick succession as a double-click even
  // when the first one landed on a control, so a double-click only counts
  // as a press when the press before it went elsewhere.
  bool last_press_handled_ = false;
  std::optional<std::string> shown_failure_;  // the message on show, if any
  std::array<QString, 3> config_files_;
};

}  // namespace window
