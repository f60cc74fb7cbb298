// Reading the port and changing single lines, as an ordinary user in lp:
// PortRead of the status and data registers against what the root helper
// reads, the control register refused, PortChange keeping the other bits,
// and two programs changing different bits at once losing none.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "checks.h"
#include "guest_ports.h"
#include "guest_state.h"
#include "machine.h"
#include "port_library.h"

namespace emulated_pc {
namespace {

constexpr int kFlipRounds = 400;
constexpr std::array<int, 2> kFlipBits = {0, 1};

std::string ErrorOr(const PortLibrary& library, const std::string& fine) {
  const char* error = library.last_error();
  return error != nullptr ? std::string(error) : fine;
}

// Starts `emulated_pc_check flip BIT` for each bit, all waiting on one pipe
// until it closes, so that they begin together; true when each exits 0.
bool FlipTogether(std::string& said) {
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) {
    said = "no pipe";
    return false;
  }
  const std::string self = (OwnFolder() / "emulated_pc_check").string();
  std::vector<pid_t> children;
  for (const int bit : kFlipBits) {
    const std::string arg = std::to_string(bit);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(go[0], STDIN_FILENO);
      execl(self.c_str(), self.c_str(), "flip", arg.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // go
  bool all = true;
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    const bool ok = children[i] > 0 && waitpid(children[i], &status, 0) == children[i] &&
                    WIFEXITED(status) && WEXITSTATUS(status) == 0;
    AppendListed(said, "bit " + std::to_string(kFlipBits[i]) + (ok ? " ok" : " FAILED"), ", ");
    all = all && ok;
  }
  return all;
}

}  // namespace

int RunFlip(int bit) {
  char buffer[8];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  const PortLibrary library;
  if (library.change == nullptr || library.last_error == nullptr) {
    std::printf("FLIP bit %d: cannot load libportio.so: %s\n", bit, library.Error().c_str());
    return 1;
  }
  const auto mask = static_cast<unsigned char>(1u << bit);
  int lost = 0;
  int errors = 0;
  std::string first;
  // Set, look, clear, look: each look must see this program's bit as it
  // left it, whatever the other program did to its own bit meanwhile.
  const struct {
    unsigned char clear, set;
    bool want;
  } kSteps[] = {{0, mask, true}, {0, 0, true}, {mask, 0, false}, {0, 0, false}};
  for (int round = 0; round < kFlipRounds; ++round) {
    for (const auto& step : kSteps) {
      const unsigned char value = library.change(kLpt1, step.clear, step.set);
      if (const char* error = library.last_error()) {
        ++errors;
        if (first.empty()) {
          first = error;
        }
      } else if (((value & mask) != 0) != step.want) {
        ++lost;
      }
    }
  }
  std::printf("FLIP bit %d: %d rounds, %d lost, %d errors%s%s\n", bit, kFlipRounds, lost, errors,
              first.empty() ? "" : ", first: ", first.c_str());
  std::fflush(stdout);
  return lost == 0 && errors == 0 ? 0 : 1;
}

int RunLines() {
  Report report("lines");
  CheckOrdinaryUser(report);
  const PortLibrary library;
  if (!report.Check("library",
                    library.read != nullptr && library.change != nullptr &&
                        library.port_out != nullptr && library.last_error != nullptr,
                    library.Error().empty() ? "PortRead and PortChange found" : library.Error())) {
    return report.ExitCode();
  }

  const unsigned char status = library.read(kLpt1 + 1);
  const std::string status_error = ErrorOr(library, "");
  const auto peeked_status = PeekOne(kLpt1 + 1);
  report.Check("read-status", status_error.empty() && peeked_status == status,
               status_error.empty()
                   ? "PortRead(0x379) = " + Byte(status) + ", the register holds " +
                         (peeked_status ? Byte(*peeked_status) : "?")
                   : status_error);

  library.port_out(kLpt1, 0x5A);
  const std::string out_error = ErrorOr(library, "");
  const unsigned char data = library.read(kLpt1);
  const std::string data_error = ErrorOr(library, "");
  const auto peeked_data = PeekOne(kLpt1);
  report.Check("read-data",
               out_error.empty() && data_error.empty() && data == 0x5A && peeked_data == 0x5A,
               out_error + data_error + "PortRead(0x378) after PortOut 5A = " + Byte(data) +
                   ", the register holds " + (peeked_data ? Byte(*peeked_data) : "?"));

  const unsigned char control = library.read(kLpt1 + 2);
  const char* control_error = library.last_error();
  report.Check("read-control-refused",
               control == 0 && control_error != nullptr &&
                   std::strstr(control_error, "control register") != nullptr,
               control_error != nullptr ? control_error : "PortRead(0x37A) succeeded");

  library.port_out(kLpt1, 0xF0);
  const unsigned char changed = library.change(kLpt1, 0x30, 0x05);
  const std::string change_error = ErrorOr(library, "");
  const auto peeked_changed = PeekOne(kLpt1);
  report.Check("change-keeps-other-bits",
               change_error.empty() && changed == 0xC5 && peeked_changed == 0xC5,
               change_error + "F0, clear 30, set 05: PortChange returned " + Byte(changed) +
                   ", the register holds " + (peeked_changed ? Byte(*peeked_changed) : "?"));

  // Two programs of ours, each flipping its own bit, at once.
  library.port_out(kLpt1, 0xF0);
  std::string said;
  const bool flipped = FlipTogether(said);
  const auto after = PeekOne(kLpt1);
  said += "; 0x378 holds " + (after ? Byte(*after) : std::string("?")) + ", expected F0";
  report.Check("two-programs-lose-no-bit", flipped && after == 0xF0,
               std::to_string(kFlipRounds * 4) + " changes each: " + said);

  constexpr std::array<std::uint16_t, 1> kOpen = {kLpt1};
  CheckOpenButReleased(report, kOpen);
  return report.ExitCode();
}

}  // namespace emulated_pc
