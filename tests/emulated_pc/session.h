// A scripted session of the channel layer (a start-up, mouse-downs and
// address changes, each with the byte it must write) and its comparison with
// the data registers after every step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "check_report.h"
#include "lamp_panel.h"
#include "port_output.h"
#include "registers.h"

namespace emulated_pc {

enum class Action { StartUp, MouseDown, Select };

struct Step {
  const char* what;
  Action action;
  float x = 0, y = 0;
  channel::BaseAddressButton option = channel::BaseAddressButton::Lpt1;
  std::uint16_t selected = 0;  // selected_base after the step
  int byte = -1;               // the byte written to `selected`, -1 when none is
};

// The lamp session on the default addresses 0x378, 0x278 and 0x3BC.
std::span<const Step> DefaultSession();

struct Scenario {
  std::string name;
  bool root = false;
  bool ppdev = false;  // parport, parport_pc and ppdev are loaded
};

class Session {
 public:
  Session(Report& report, const Scenario& scenario) : report_(report), scenario_(scenario) {}

  // Reads the registers before the first step ("read-back").
  bool Start();

  // Compares the registers after a write of `byte` to `address` (0: none)
  // with the outcome the library gave.
  void After(const std::string& what, std::uint16_t address, int byte,
             const velmora::Status& outcome);

  void Run(std::span<const Step> steps, channel::PortOutput& port, channel::LampPanel& panel);

  // Reports the session's checks and keeps, for RunKept, each written
  // register's last byte and what it held before the session.
  void Finish(const std::filesystem::path& kept_file);

  // What the registers held before the session.
  const Registers& Before() const { return before_; }

 private:
  void CheckRefusal(const std::string& what, const velmora::Status& outcome);

  Report& report_;
  const Scenario& scenario_;
  Registers model_;
  Registers before_;
  std::set<std::uint16_t> written_;
  Faults bytes_, cross_talk_, high_bits_, refusals_;
  int steps_ = 0;
  int refused_ = 0;
  std::string message_;
};

}  // namespace emulated_pc
