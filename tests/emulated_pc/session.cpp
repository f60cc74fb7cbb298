#include "session.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "guest_ports.h"
#include "machine.h"

namespace emulated_pc {
namespace {

using channel::BaseAddressButton;

// Lamps: Kanal1 (left) is bit 2, Kanal2 bit 1, Kanal3 (right) bit 0.
// clang-format off
// what, action, x, y, option, selected_base after, byte written (-1: none)
constexpr std::array<Step, 18> kSession = {{
    {"start-up", Action::StartUp, 0, 0, {}, 888, 0},
    {"Kanal1 on", Action::MouseDown, 600, 1400, {}, 888, 4},
    {"Kanal3 on, left edge", Action::MouseDown, 3480, 1000, {}, 888, 5},
    {"LPT2", Action::Select, 0, 0, BaseAddressButton::Lpt2, 632, -1},
    {"beside the lamps", Action::MouseDown, 3000, 1400, {}, 632, 5},
    {"Kanal2 on, just above the bottom edge", Action::MouseDown, 2000, 2054, {}, 632, 7},
    {"Kanal1 off, just inside the corner", Action::MouseDown, 1094.9f, 720.1f, {}, 632, 3},
    {"LPT3", Action::Select, 0, 0, BaseAddressButton::Lpt3, 956, -1},
    {"Kanal3 off", Action::MouseDown, 4454, 1500, {}, 956, 2},
    {"on the top edge of Kanal2", Action::MouseDown, 2000, 720, {}, 956, 2},
    {"LPT1", Action::Select, 0, 0, BaseAddressButton::Lpt1, 888, -1},
    {"Kanal2 off", Action::MouseDown, 2500, 1000, {}, 888, 0},
    {"Kanal1 on, left edge", Action::MouseDown, 120, 2000, {}, 888, 4},
    {"Kanal2 on, left edge", Action::MouseDown, 1800, 1400, {}, 888, 6},
    {"LPT3 again", Action::Select, 0, 0, BaseAddressButton::Lpt3, 956, -1},
    {"Kanal3 on", Action::MouseDown, 4000, 1000, {}, 956, 7},
    {"LPT2 again", Action::Select, 0, 0, BaseAddressButton::Lpt2, 632, -1},
    {"beside the lamps, below them", Action::MouseDown, 2000, 2055, {}, 632, 7},
}};
// clang-format on

std::string Number(const char* what, long value, long expected) {
  std::string text = what;
  text += " is ";
  text += std::to_string(value);
  text += ", expected ";
  text += std::to_string(expected);
  return text;
}

}  // namespace

std::span<const Step> DefaultSession() {
  return kSession;
}

bool Session::Start() {
  const auto registers = Peek();
  if (!report_.Check("read-back", registers.has_value(),
                     registers ? "before the session: " + Show(*registers)
                               : "the root helper cannot read the data registers")) {
    return false;
  }
  model_ = *registers;
  before_ = *registers;
  return true;
}

void Session::After(const std::string& what, std::uint16_t address, int byte,
                    const velmora::Status& outcome) {
  const bool must_land = address != kLpt3 || scenario_.root;
  if (address != 0) {
    if (must_land && !outcome.ok()) {
      bytes_.Add(what + ": the write failed: " + outcome.error());
    } else if (!must_land) {
      CheckRefusal(what, outcome);
    }
    if (outcome.ok() && address == kLpt3) {
      std::printf("STANDIN %s\n", Byte(byte).c_str());
      std::fflush(stdout);
    }
    if (outcome.ok() && model_.contains(address)) {
      model_[address] = byte;
      written_.insert(address);
    }
  }
  const auto now = Peek();
  if (!now) {
    bytes_.Add(what + ": the root helper cannot read the data registers");
    return;
  }
  for (auto& [port, expected] : model_) {
    const int actual = now->at(port);
    if (port == address) {
      if (actual != expected) {
        bytes_.Add(what + ": " + Hex(port) + " holds " + Byte(actual) + ", expected " +
                   Byte(expected));
      }
      if ((actual & 0xF8) != 0) {
        high_bits_.Add(what + ": " + Hex(port) + " holds " + Byte(actual));
      }
      // One fault is reported once: later steps compare with what is there.
      expected = actual;
    } else if (actual != expected) {
      std::string fault =
          what + ": " + Hex(port) + " changed from " + Byte(expected) + " to " + Byte(actual);
      if (address != 0) {
        fault += " on a write to ";
        fault += Hex(address);
      }
      cross_talk_.Add(std::move(fault));
    }
  }
  ++steps_;
}

void Session::Run(std::span<const Step> steps, channel::PortOutput& port,
                  channel::LampPanel& panel) {
  for (const Step& step : steps) {
    velmora::Status outcome;
    switch (step.action) {
      case Action::StartUp:
        outcome = port.StartUp();
        break;
      case Action::MouseDown:
        outcome = panel.Press(step.x, step.y, port);
        break;
      case Action::Select:
        port.SelectBaseAddress(step.option);
        break;
    }
    if (port.selected_base != step.selected) {
      bytes_.Add(std::string(step.what) + ": " +
                 Number("selected_base", port.selected_base, step.selected));
    }
    if (step.action == Action::MouseDown && panel.output_byte != step.byte) {
      bytes_.Add(std::string(step.what) + ": " +
                 Number("output_byte", panel.output_byte, step.byte));
    }
    After(step.what, step.byte < 0 ? 0 : step.selected, step.byte, outcome);
  }
}

void Session::Finish(const std::filesystem::path& kept_file) {
  std::string done = std::to_string(steps_);
  done += " steps, each byte in its data register, now ";
  done += Show(model_);
  report_.Check("session-bytes", bytes_.None(), bytes_.Text(done));
  report_.Check("no-cross-talk", cross_talk_.None(),
                cross_talk_.Text("no write changed another address's data register"));
  report_.Check("bits-3-7-clear", high_bits_.None(),
                high_bits_.Text("every byte read back after a write is 0 to 7"));
  if (!scenario_.root && refused_ > 0) {
    report_.Check("0x3BC-refused-clearly", refusals_.None(),
                  refusals_.Text(std::to_string(refused_) + " writes refused with: " + message_));
  }
  std::ofstream out(kept_file);
  for (const std::uint16_t address : written_) {
    out << address << ' ' << model_.at(address) << ' ' << before_.at(address) << '\n';
  }
}

void Session::CheckRefusal(const std::string& what, const velmora::Status& outcome) {
  ++refused_;
  if (outcome.ok()) {
    refusals_.Add(what + ": the write to 0x3BC succeeded without the rights for it");
    return;
  }
  message_ = outcome.error();
  for (const char* needed : {"0x3BC", "no parallel port at 0x3BC", "ioperm", "CAP_SYS_RAWIO"}) {
    if (outcome.error().find(needed) == std::string::npos) {
      refusals_.Add(what + ": the message does not say \"" + needed + "\": " + outcome.error());
    }
  }
}

}  // namespace emulated_pc
