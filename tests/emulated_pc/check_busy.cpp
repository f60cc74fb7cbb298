// A port held by another program: the write fails after at most the library's
// short wait, saying so, while the holder still holds it; the other port
// still works, and no claim is left queued behind the holder. A hold shorter
// than that wait is waited for, and the write then lands.
#include <chrono>

#include "checks.h"
#include "guest_ports.h"
#include "holder.h"
#include "machine.h"

namespace emulated_pc {
namespace {

using channel::BaseAddressButton;

std::string Landed(const char* write, const std::optional<Registers>& registers) {
  std::string text = write;
  text += " landed: ";
  text += registers ? Show(*registers) : std::string("?");
  return text;
}

}  // namespace

int RunBusy() {
  Report report("busy");
  const auto number = ParportAt(kLpt1);
  if (!report.Check("port-found", number.has_value(), "0x378 is a kernel parport")) {
    return report.ExitCode();
  }
  const auto before = Peek();
  if (!report.Check("read-back", before.has_value(), before ? Show(*before) : "unreadable")) {
    return report.ExitCode();
  }
  Holder holder(kLpt1);
  const std::string held = holder.WaitHeld();
  const std::string holder_name = ActiveOn(*number);
  std::string said = "emulated_pc_hold said \"";
  said += held.substr(0, held.find('\n'));
  said += "\", devices/active: ";
  said += holder_name;
  if (!report.Check("other-program-holds-0x378", !held.empty() && holder_name != "none", said)) {
    return report.ExitCode();
  }

  channel::PortOutput port;
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = port.StartUp();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const std::string still = ActiveOn(*number);
  const auto during = Peek();
  std::string returned = "returned after " + std::to_string(ms) + " ms, the holder still " +
                         (still != "none" ? "holding" : "NOT holding") + ", with: ";
  returned += outcome.ok() ? std::string("success") : outcome.error();
  returned += "; 0x378 holds ";
  returned += during ? Byte(during->at(kLpt1)) : std::string("?");
  report.Check("fails-at-once-saying-busy",
               !outcome.ok() && outcome.error().find("busy") != std::string::npos &&
                   outcome.error().find("0x378") != std::string::npos && still != "none" &&
                   during && during->at(kLpt1) == before->at(kLpt1),
               returned);

  port.SelectBaseAddress(BaseAddressButton::Lpt2);
  const auto other = port.WriteOutput(3);
  const auto after_other = Peek();
  report.Check("other-port-unaffected",
               other.ok() && after_other && after_other->at(kLpt2) == 3 &&
                   after_other->at(kLpt1) == before->at(kLpt1),
               other.ok() ? Landed("3 to 0x278", after_other) : other.error());

  // A claim left queued would take the port the moment the holder lets go.
  const bool ended = holder.Release();
  const std::string active = ActiveOn(*number);
  std::string afterwards = ended ? "holder ended" : "holder did not end";
  afterwards += "; afterwards devices/active: ";
  afterwards += active;
  report.Check("no-queued-claim", ended && active == "none", afterwards);

  port.SelectBaseAddress(BaseAddressButton::Lpt1);
  const auto again = port.WriteOutput(5);
  const auto after = Peek();
  report.Check("next-write-works", again.ok() && after && after->at(kLpt1) == 5,
               again.ok() ? Landed("5 to 0x378", after) : again.error());

  // A hold of 10 ms, shorter than the library waits, is waited for.
  Holder brief(kLpt1, 10);
  const bool brief_held = !brief.WaitHeld().empty() && ActiveOn(*number) != "none";
  const bool went = brief.Go();
  const auto waited_start = std::chrono::steady_clock::now();
  const auto waited = port.WriteOutput(6);
  const double waited_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - waited_start)
          .count();
  const auto after_brief = Peek();
  std::string brief_said = brief_held ? "held for 10 ms; " : "the short holder did not hold; ";
  brief_said += "the write returned after " + std::to_string(waited_ms) + " ms: ";
  brief_said += waited.ok() ? Landed("6 to 0x378", after_brief) : waited.error();
  report.Check("short-hold-waited-for",
               brief_held && went && waited.ok() && after_brief && after_brief->at(kLpt1) == 6,
               brief_said);
  report.Check("short-holder-ended", brief.Release() && ActiveOn(*number) == "none",
               "afterwards devices/active: " + ActiveOn(*number));
  return report.ExitCode();
}

}  // namespace emulated_pc
