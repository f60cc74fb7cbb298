// The checks that run inside the emulated PC. They drive the channel layer,
// PortOutput and LampPanel, which load the real libportio.so by its file
// name, and compare what the data registers hold, read back by the root
// helper emulated_pc_peek after every step, with a table of the bytes each
// step must write. Every outcome is one line on standard output:
//
//   CHECK PASS lp-user/session-bytes: ...
//   STANDIN 02          a byte that must reach the 0x3BC stand-in, in order
//   MEASURE ppdev ...   figures for the host to turn into ratios
//
// Usage (the guest's /init runs each in turn):
//   emulated_pc_check session lp-user|root-ppdev|root-direct KEPT-FILE
//   emulated_pc_check kept SCENARIO KEPT-FILE
//   emulated_pc_check busy
//   emulated_pc_check measure ppdev|direct ROUNDS
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "guest_ports.h"
#include "lamp_panel.h"
#include "port_output.h"

namespace {

using channel::BaseAddressButton;
using emulated_pc::Hex;

constexpr std::uint16_t kLpt1 = 0x378;
constexpr std::uint16_t kLpt2 = 0x278;
constexpr std::uint16_t kLpt3 = 0x3BC;  // the write-only stand-in: its bytes go to a host file
constexpr std::array<std::uint16_t, 2> kReadable = {kLpt1, kLpt2};
constexpr gid_t kLpGroup = 7;

// Prints one line per check and remembers whether any failed.
class Report {
 public:
  explicit Report(std::string scenario) : scenario_(std::move(scenario)) {}

  bool Check(std::string_view name, bool pass, const std::string& detail) {
    std::printf("CHECK %s %s/%.*s: %s\n", pass ? "PASS" : "FAIL", scenario_.c_str(),
                static_cast<int>(name.size()), name.data(), detail.c_str());
    std::fflush(stdout);
    if (!pass) {
      failed_ = true;
    }
    return pass;
  }

  int ExitCode() const { return failed_ ? 1 : 0; }

 private:
  std::string scenario_;
  bool failed_ = false;
};

// Collects the faults of one check over many steps.
struct Faults {
  std::vector<std::string> list;
  void Add(std::string fault) { list.push_back(std::move(fault)); }
  bool None() const { return list.empty(); }
  std::string Text(const std::string& when_none) const {
    if (list.empty()) {
      return when_none;
    }
    std::string text;
    for (const auto& fault : list) {
      text += (text.empty() ? "" : "; ") + fault;
    }
    return text;
  }
};

std::filesystem::path OwnFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// Runs a program and returns its standard output when it exits with 0.
std::optional<std::string> RunCapture(const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}

using Registers = std::map<std::uint16_t, int>;

// The data registers of 0x378 and 0x278 as the root helper reads them.
std::optional<Registers> Peek() {
  const auto text =
      RunCapture({(OwnFolder() / "emulated_pc_peek").string(), Hex(kLpt1), Hex(kLpt2)});
  if (!text) {
    return std::nullopt;
  }
  Registers registers;
  std::istringstream fields(*text);
  std::string field;
  while (fields >> field) {
    const auto eq = field.find('=');
    if (eq == std::string::npos) {
      return std::nullopt;
    }
    registers[static_cast<std::uint16_t>(std::stoul(field.substr(0, eq), nullptr, 16))] =
        std::stoi(field.substr(eq + 1), nullptr, 16);
  }
  if (registers.size() != kReadable.size()) {
    return std::nullopt;
  }
  return registers;
}

std::string Byte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string Show(const Registers& registers) {
  std::string text;
  for (const auto& [address, value] : registers) {
    text += (text.empty() ? "" : " ") + Hex(address) + "=" + Byte(value);
  }
  return text;
}

// Whether a forked child of this process may read `port` with inb: it
// inherits the ioperm rights, and dies of the fault where it has none.
bool ChildMayRead(std::uint16_t port) {
  const pid_t pid = fork();
  if (pid == 0) {
    close(STDERR_FILENO);  // a sanitizer would report the fault at length
    static_cast<void>(inb(port));
    _exit(0);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------------------
// The scripted session: a start-up, mouse-downs and address changes.

enum class Action { StartUp, MouseDown, Select };

struct Step {
  const char* what;
  Action action;
  float x = 0, y = 0;
  std::int16_t button = 1, shift = 0;
  BaseAddressButton option = BaseAddressButton::Option1;
  bool value = true;
  std::uint16_t selected = 0;  // LPTadresa after the step
  int byte = -1;              // the byte written to `selected`, -1 when none is
};

// Lamps: Kanal1 (left) is bit 2, Kanal2 bit 1, Kanal3 (right) bit 0.
// clang-format off
// what, action, X, Y, Button, Shift, option, value, LPTadresa after, byte written (-1: none)
constexpr std::array<Step, 19> kSession = {{
    {"start-up", Action::StartUp, 0, 0, 0, 0, {}, true, 888, 0},
    {"Kanal1 on", Action::MouseDown, 600, 1400, 1, 0, {}, true, 888, 4},
    {"Kanal3 on, left edge, right button with shift", Action::MouseDown, 3480, 1000, 2, 1, {}, true, 888, 5},
    {"LPT2", Action::Select, 0, 0, 0, 0, BaseAddressButton::Option2, true, 632, -1},
    {"beside the lamps", Action::MouseDown, 3000, 1400, 1, 0, {}, true, 632, 5},
    {"Kanal2 on, just above the bottom edge", Action::MouseDown, 2000, 2054, 4, 0, {}, true, 632, 7},
    {"Kanal1 off, just inside the corner", Action::MouseDown, 1094.9f, 720.1f, 1, 2, {}, true, 632, 3},
    {"LPT3", Action::Select, 0, 0, 0, 0, BaseAddressButton::Option3, true, 956, -1},
    {"Kanal3 off", Action::MouseDown, 4454, 1500, 1, 0, {}, true, 956, 2},
    {"on the top edge of Kanal2", Action::MouseDown, 2000, 720, 1, 0, {}, true, 956, 2},
    {"LPT2 button losing its selection", Action::Select, 0, 0, 0, 0, BaseAddressButton::Option2, false, 956, -1},
    {"LPT1", Action::Select, 0, 0, 0, 0, BaseAddressButton::Option1, true, 888, -1},
    {"Kanal2 off", Action::MouseDown, 2500, 1000, 1, 0, {}, true, 888, 0},
    {"Kanal1 on, left edge", Action::MouseDown, 120, 2000, 1, 0, {}, true, 888, 4},
    {"Kanal2 on, left edge", Action::MouseDown, 1800, 1400, 1, 0, {}, true, 888, 6},
    {"LPT3 again", Action::Select, 0, 0, 0, 0, BaseAddressButton::Option3, true, 956, -1},
    {"Kanal3 on", Action::MouseDown, 4000, 1000, 1, 0, {}, true, 956, 7},
    {"LPT2 again", Action::Select, 0, 0, 0, 0, BaseAddressButton::Option2, true, 632, -1},
    {"beside the lamps, below them", Action::MouseDown, 2000, 2055, 1, 0, {}, true, 632, 7},
}};
// clang-format on

struct Scenario {
  std::string name;
  bool root = false;
  bool ppdev = false;  // parport, parport_pc and ppdev are loaded
};

std::optional<Scenario> ScenarioNamed(std::string_view name) {
  if (name == "lp-user") {
    return Scenario{"lp-user", false, true};
  }
  if (name == "root-ppdev") {
    return Scenario{"root-ppdev", true, true};
  }
  if (name == "root-direct") {
    return Scenario{"root-direct", true, false};
  }
  return std::nullopt;
}

// The byte-by-byte comparison of a session with the registers.
class Session {
 public:
  Session(Report& report, const Scenario& scenario) : report_(report), scenario_(scenario) {}

  bool Start() {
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

  // Compares the registers after a write of `byte` to `address` (0: none)
  // with the outcome the library gave.
  void After(const std::string& what, std::uint16_t address, int byte,
             const channel::WriteOutcome& outcome) {
    const bool must_land = address != kLpt3 || scenario_.root;
    if (address != 0) {
      if (must_land && !outcome.ok) {
        bytes_.Add(what + ": the write failed: " + outcome.message);
      } else if (!must_land) {
        CheckRefusal(what, outcome);
      }
      if (outcome.ok && address == kLpt3) {
        std::printf("STANDIN %s\n", Byte(byte).c_str());
        std::fflush(stdout);
      }
      if (outcome.ok && model_.contains(address)) {
        model_[address] = byte;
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
        cross_talk_.Add(what + ": " + Hex(port) + " changed from " + Byte(expected) + " to " +
                        Byte(actual) + (address != 0 ? " on a write to " + Hex(address) : ""));
      }
    }
    ++steps_;
  }

  void Run(channel::PortOutput& port, channel::LampPanel& panel) {
    for (const Step& step : kSession) {
      channel::WriteOutcome outcome;
      switch (step.action) {
        case Action::StartUp:
          outcome = port.StartUp();
          break;
        case Action::MouseDown:
          outcome = panel.Form_MouseDown(step.button, step.shift, step.x, step.y, port);
          break;
        case Action::Select:
          port.SelectBaseAddress(step.option, step.value);
          break;
      }
      if (port.LPTadresa != step.selected) {
        bytes_.Add(std::string(step.what) + ": LPTadresa is " + std::to_string(port.LPTadresa) +
                   ", expected " + std::to_string(step.selected));
      }
      if (step.action != Action::Select && panel.Broj != step.byte &&
          step.action != Action::StartUp) {
        bytes_.Add(std::string(step.what) + ": Broj is " + std::to_string(panel.Broj) +
                   ", expected " + std::to_string(step.byte));
      }
      After(step.what, step.byte < 0 ? 0 : static_cast<std::uint16_t>(step.selected), step.byte,
            outcome);
    }
  }

  // Reports the session's checks and keeps, for `kept`, each register's
  // last byte and what it held before the session.
  void Finish(const std::filesystem::path& kept_file) {
    report_.Check("session-bytes", bytes_.None(),
                  bytes_.Text(std::to_string(steps_) + " steps, each byte in its data register, " +
                              "now " + Show(model_)));
    report_.Check("no-cross-talk", cross_talk_.None(),
                  cross_talk_.Text("no write changed another address's data register"));
    report_.Check("bits-3-7-clear", high_bits_.None(),
                  high_bits_.Text("every byte read back after a write is 0 to 7"));
    if (!scenario_.root) {
      report_.Check("0x3BC-refused-clearly", refusals_.None() && refused_ > 0,
                    refusals_.Text(std::to_string(refused_) + " writes refused with: " + message_));
    }
    std::ofstream out(kept_file);
    for (const auto& [address, value] : model_) {
      out << address << ' ' << value << ' ' << before_.at(address) << '\n';
    }
  }

 private:
  void CheckRefusal(const std::string& what, const channel::WriteOutcome& outcome) {
    ++refused_;
    if (outcome.ok) {
      refusals_.Add(what + ": the write to 0x3BC succeeded without the rights for it");
      return;
    }
    message_ = outcome.message;
    for (const char* needed : {"0x3BC", "no parallel port at 0x3BC", "ioperm", "CAP_SYS_RAWIO"}) {
      if (outcome.message.find(needed) == std::string::npos) {
        refusals_.Add(what + ": the message does not say \"" + needed + "\": " + outcome.message);
      }
    }
  }

  Report& report_;
  const Scenario& scenario_;
  Registers model_;
  Registers before_;
  Faults bytes_, cross_talk_, high_bits_, refusals_;
  int steps_ = 0;
  int refused_ = 0;
  std::string message_;
};

// Whether this process really is an ordinary member of group lp.
void CheckUser(Report& report) {
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  bool in_lp = getgid() == kLpGroup;
  for (int i = 0; i < count; ++i) {
    in_lp = in_lp || groups[static_cast<std::size_t>(i)] == kLpGroup;
  }
  report.Check("ordinary-user-in-lp", getuid() != 0 && geteuid() != 0 && in_lp,
               "uid " + std::to_string(getuid()) + ", group lp " + (in_lp ? "among" : "not among") +
                   " its groups");
  Faults nodes;
  for (const std::uint16_t base : kReadable) {
    const auto number = emulated_pc::ParportAt(base);
    if (!number) {
      nodes.Add("no parport at " + Hex(base));
      continue;
    }
    const auto node = "/dev/parport" + std::to_string(*number);
    struct stat st {};
    if (stat(node.c_str(), &st) != 0 || st.st_uid != 0 || st.st_gid != kLpGroup ||
        (st.st_mode & 07777) != 0660) {
      nodes.Add(node + " is not root:lp 0660");
    }
  }
  report.Check("nodes-root-lp-0660", nodes.None(), nodes.Text("/dev/parport* are root:lp 0660"));
  // parport_pc numbers the ports in probe order: the mapping must not care.
  const auto first = emulated_pc::ParportAt(kLpt2);
  report.Check("parport0-is-0x278", first == 0,
               "parport" + (first ? std::to_string(*first) : std::string("?")) +
                   " is 0x278, so numbers and addresses do not run in the same order");
}

// After the first write a write must cost one ioctl or one outb. With the
// parport tree and /dev hidden, a library that looked anything up again
// would fail or fall back to direct I/O; so the writes must still land and
// the process must still have no direct I/O rights at 0x378 and 0x278.
void CheckNoLookupAfterFirstWrite(Report& report, Session& session, channel::PortOutput& port) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("none", "/dev", "tmpfs", 0, nullptr) != 0 ||
      mount("none", "/proc/sys", "tmpfs", 0, nullptr) != 0) {
    report.Check("no-lookup-after-first-write", false,
                 std::string("cannot hide /dev and /proc/sys: ") + std::strerror(errno));
    return;
  }
  struct Write {
    BaseAddressButton option;
    std::uint16_t address;
    int byte;
  };
  bool ok = true;
  for (const Write& w :
       {Write{BaseAddressButton::Option1, kLpt1, 1}, Write{BaseAddressButton::Option2, kLpt2, 2},
        Write{BaseAddressButton::Option3, kLpt3, 5}}) {
    port.SelectBaseAddress(w.option, true);
    const auto outcome = port.WriteOutput(w.byte);
    ok = ok && outcome.ok;
    session.After("with /dev and /proc/sys hidden, " + Byte(w.byte) + " to " + Hex(w.address),
                  w.address, w.byte, outcome);
  }
  report.Check("no-lookup-after-first-write", ok,
               ok ? "writes to all three addresses land with /dev and /proc/sys hidden"
                  : "a write failed with /dev and /proc/sys hidden");
}

int RunSession(const Scenario& scenario, const std::filesystem::path& kept_file) {
  Report report(scenario.name);
  if (!scenario.root) {
    CheckUser(report);
  }
  if (scenario.ppdev != std::filesystem::exists(emulated_pc::kParportProc)) {
    report.Check("drivers", false, scenario.ppdev ? "parport is not loaded" : "parport is loaded");
    return report.ExitCode();
  }
  channel::PortOutput port;
  channel::LampPanel panel;
  Session session(report, scenario);
  if (!session.Start()) {
    return report.ExitCode();
  }
  session.Run(port, panel);

  if (scenario.root && scenario.ppdev) {
    // While the program runs, ppdev's device of each port holds it.
    Faults holders;
    std::string seen;
    for (const std::uint16_t base : kReadable) {
      const auto number = emulated_pc::ParportAt(base);
      const std::string active = number ? emulated_pc::ActiveOn(*number) : "(no parport)";
      seen += (seen.empty() ? "" : ", ") + Hex(base) + ": " + active;
      if (!number || active != "ppdev" + std::to_string(*number)) {
        holders.Add(Hex(base) + " is held by " + active);
      }
    }
    report.Check("held-through-ppdev", holders.None(), holders.Text("holders " + seen));
    CheckNoLookupAfterFirstWrite(report, session, port);
  }

  // Which addresses the process has direct I/O rights on.
  struct Right {
    std::uint16_t port;
    bool expected;
  };
  const std::vector<Right> rights =
      !scenario.root ? std::vector<Right>{{kLpt1, false}, {kLpt2, false}, {kLpt3, false}}
      : scenario.ppdev
          ? std::vector<Right>{{kLpt1, false}, {kLpt2, false}, {kLpt3, true}, {kLpt3 + 1, false}}
          : std::vector<Right>{{kLpt1, true},      {kLpt2, true},      {kLpt3, true},
                               {kLpt1 + 1, false}, {kLpt2 + 2, false}, {kLpt3 + 1, false}};
  Faults direct;
  std::string granted;
  for (const Right& right : rights) {
    const bool may = ChildMayRead(right.port);
    if (may) {
      granted += (granted.empty() ? "" : " ") + Hex(right.port);
    }
    if (may != right.expected) {
      direct.Add(Hex(right.port) + (may ? " is open to direct I/O" : " is not open to direct I/O"));
    }
  }
  report.Check(scenario.ppdev ? "direct-io-only-where-no-ppdev" : "direct-io-on-each-address-only",
               direct.None(),
               direct.Text("direct I/O rights on: " + (granted.empty() ? "none" : granted)));
  session.Finish(kept_file);
  return report.ExitCode();
}

// After the program has ended, the registers still hold its last bytes.
// Each of them differs from what the register held before the session, so
// that a program which put the old bytes back at its end would be seen.
int RunKept(const std::string& scenario, const std::filesystem::path& kept_file) {
  Report report(scenario);
  Registers expected;
  Registers before;
  std::ifstream in(kept_file);
  int address = 0;
  int value = 0;
  int old = 0;
  bool telling = true;
  while (in >> address >> value >> old) {
    expected[static_cast<std::uint16_t>(address)] = value;
    before[static_cast<std::uint16_t>(address)] = old;
    telling = telling && value != old;
  }
  const auto now = Peek();
  report.Check("kept-after-exit", now && !expected.empty() && *now == expected && telling,
               "after the program ended: " + (now ? Show(*now) : std::string("unreadable")) +
                   ", last written: " + Show(expected) + ", before the session: " + Show(before) +
                   (telling ? "" : " (the same: this check cannot tell)"));
  return report.ExitCode();
}

// ---------------------------------------------------------------------------
// A port held by another program.

// A running emulated_pc_hold; ends it when it goes.
class Holder {
 public:
  explicit Holder(std::uint16_t base) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      const std::string path = (OwnFolder() / "emulated_pc_hold").string();
      const std::string address = Hex(base);
      execl(path.c_str(), path.c_str(), address.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_holder_ = in[1];
    from_holder_ = out[0];
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    Release();
    if (from_holder_ >= 0) {
      close(from_holder_);
    }
  }

  // The holder's first line, "held parportN", or empty after 20 s.
  std::string WaitHeld() {
    pollfd p{from_holder_, POLLIN, 0};
    if (pid_ <= 0 || poll(&p, 1, 20000) != 1) {
      return {};
    }
    char buffer[64] = {};
    const ssize_t n = read(from_holder_, buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  // Lets the holder release the port and end; true when it ended by itself.
  bool Release() {
    if (to_holder_ >= 0) {
      close(to_holder_);
      to_holder_ = -1;
    }
    if (pid_ <= 0) {
      return false;
    }
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      usleep(50000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return false;
  }

 private:
  pid_t pid_ = -1;
  int to_holder_ = -1;
  int from_holder_ = -1;
};

int RunBusy() {
  Report report("busy");
  const auto number = emulated_pc::ParportAt(kLpt1);
  if (!report.Check("port-found", number.has_value(), "0x378 is a kernel parport")) {
    return report.ExitCode();
  }
  const auto before = Peek();
  if (!report.Check("read-back", before.has_value(), before ? Show(*before) : "unreadable")) {
    return report.ExitCode();
  }
  Holder holder(kLpt1);
  const std::string held = holder.WaitHeld();
  const std::string holder_name = emulated_pc::ActiveOn(*number);
  if (!report.Check("other-program-holds-0x378", !held.empty() && holder_name != "none",
                    "emulated_pc_hold said \"" + held.substr(0, held.find('\n')) +
                        "\", devices/active: " + holder_name)) {
    return report.ExitCode();
  }

  channel::PortOutput port;
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = port.StartUp();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const auto during = Peek();
  report.Check("fails-at-once-saying-busy",
               !outcome.ok && outcome.message.find("busy") != std::string::npos &&
                   outcome.message.find("0x378") != std::string::npos && during &&
                   during->at(kLpt1) == before->at(kLpt1),
               "returned after " + std::to_string(ms) +
                   " ms with: " + (outcome.ok ? std::string("success") : outcome.message) +
                   "; 0x378 holds " + (during ? Byte(during->at(kLpt1)) : std::string("?")));

  port.SelectBaseAddress(BaseAddressButton::Option2, true);
  const auto other = port.WriteOutput(3);
  const auto after_other = Peek();
  report.Check(
      "other-port-unaffected",
      other.ok && after_other && after_other->at(kLpt2) == 3 &&
          after_other->at(kLpt1) == before->at(kLpt1),
      other.ok ? "3 to 0x278 landed: " + (after_other ? Show(*after_other) : "?") : other.message);

  // A claim left queued would take the port the moment the holder lets go.
  const bool ended = holder.Release();
  const std::string active = emulated_pc::ActiveOn(*number);
  report.Check("no-queued-claim", ended && active == "none",
               std::string("holder ") + (ended ? "ended" : "did not end") +
                   "; afterwards devices/active: " + active);

  port.SelectBaseAddress(BaseAddressButton::Option1, true);
  const auto again = port.WriteOutput(5);
  const auto after = Peek();
  report.Check("next-write-works", again.ok && after && after->at(kLpt1) == 5,
               again.ok ? "5 to 0x378 landed: " + (after ? Show(*after) : "?") : again.message);
  return report.ExitCode();
}

// ---------------------------------------------------------------------------
// Figures: PortOut after the first call against a raw ioctl or outb loop.

template <typename Write>
double NanosecondsPerWrite(int rounds, Write write) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    write(static_cast<unsigned char>(i & 7));
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         rounds;
}

int RunMeasure(std::string_view path, int rounds) {
  Report report(std::string("measure-") + std::string(path));
  const bool ppdev = path == "ppdev";
  const std::uint16_t address = ppdev ? kLpt2 : kLpt1;
  double raw = 0;
  if (ppdev) {
    // Raw first, and released, so that no claim waits behind another.
    const auto number = emulated_pc::ParportAt(address);
    if (!number || emulated_pc::ActiveOn(*number) != "none") {
      report.Check("raw-ppdev", false, "0x278 is no free parport");
      return report.ExitCode();
    }
    const std::string node = "/dev/parport" + std::to_string(*number);
    const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ioctl(fd, PPCLAIM) != 0) {
      report.Check("raw-ppdev", false, "cannot claim " + node + ": " + std::strerror(errno));
      return report.ExitCode();
    }
    raw = NanosecondsPerWrite(rounds, [fd](unsigned char data) { ioctl(fd, PPWDATA, &data); });
    ioctl(fd, PPRELEASE);
    close(fd);
  } else {
    if (ioperm(address, 1, 1) != 0) {
      report.Check("raw-outb", false, std::string("ioperm: ") + std::strerror(errno));
      return report.ExitCode();
    }
    raw = NanosecondsPerWrite(rounds, [address](unsigned char data) { outb(data, address); });
  }

  // The same library file, found the way PortOutput finds it.
  void* library = dlopen("libportio.so", RTLD_NOW | RTLD_LOCAL);
  using PortOutFn = void (*)(unsigned short, unsigned char);
  using PortLastErrorFn = const char* (*)();
  const auto port_out = reinterpret_cast<PortOutFn>(library ? dlsym(library, "PortOut") : nullptr);
  const auto last_error =
      reinterpret_cast<PortLastErrorFn>(library ? dlsym(library, "PortLastError") : nullptr);
  if (port_out == nullptr || last_error == nullptr) {
    report.Check("port-library", false, std::string("cannot load libportio.so: ") + dlerror());
    return report.ExitCode();
  }
  port_out(address, 0);
  const bool first_ok = last_error() == nullptr;
  const double library_ns =
      NanosecondsPerWrite(rounds, [&](unsigned char data) { port_out(address, data); });
  const bool loop_ok = last_error() == nullptr;

  channel::PortOutput port;
  port.LPTadresa = static_cast<std::uint16_t>(address);
  bool channel_ok = port.WriteOutput(0).ok;
  const double channel_ns = NanosecondsPerWrite(
      rounds, [&](unsigned char data) { channel_ok = port.WriteOutput(data).ok && channel_ok; });
  // The next session starts from a byte that its own last one differs from.
  channel_ok = port.WriteOutput(0).ok && channel_ok;
  dlclose(library);

  if (!report.Check("writes-succeed", first_ok && loop_ok && channel_ok,
                    "PortOut to " + Hex(address) + " succeeded throughout")) {
    return report.ExitCode();
  }
  std::printf("MEASURE %s address=%s rounds=%d portout_ns=%.1f writeoutput_ns=%.1f raw_ns=%.1f\n",
              std::string(path).c_str(), Hex(address).c_str(), rounds, library_ns, channel_ns, raw);
  std::fflush(stdout);
  return report.ExitCode();
}

int Usage() {
  std::fprintf(stderr,
               "usage: emulated_pc_check session lp-user|root-ppdev|root-direct KEPT-FILE\n"
               "       emulated_pc_check kept SCENARIO KEPT-FILE\n"
               "       emulated_pc_check busy\n"
               "       emulated_pc_check measure ppdev|direct ROUNDS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "session") {
    if (const auto scenario = ScenarioNamed(args[1])) {
      return RunSession(*scenario, args[2]);
    }
  }
  if (args.size() == 3 && args[0] == "kept") {
    return RunKept(std::string(args[1]), args[2]);
  }
  if (args.size() == 1 && args[0] == "busy") {
    return RunBusy();
  }
  if (args.size() == 3 && args[0] == "measure" && (args[1] == "ppdev" || args[1] == "direct")) {
    return RunMeasure(args[1], std::max(1, std::atoi(std::string(args[2]).c_str())));
  }
  return Usage();
}
