// The port library's engine against fake /proc and /dev trees, and the real
// library on this machine, which has no parallel port.
#include "hex.h"
#include "kernel_ports.h"
#include "port_engine.h"
#include "port_report.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "port_output.h"
#include "support/no_raw_io.h"

namespace {

namespace fs = std::filesystem;
using portio::PortEngine;
using portio::SystemPaths;

class FakeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_support::DropRawIo());
    root_ = fs::temp_directory_path() /
            ("velmora-sys-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "dev");
    paths_ = {root_ / "parport", root_ / "dev", root_ / "lockdown"};
  }
  void TearDown() override { fs::remove_all(root_); }

  void AddPort(int n, const std::string& base_addr, const std::string& active = "none",
               const std::string& irq = "7", const std::string& modes = "PCSPP,TRISTATE") {
    const fs::path dir = paths_.parport_proc / ("parport" + std::to_string(n));
    fs::create_directories(dir / "devices");
    std::ofstream(dir / "base-addr") << base_addr << "\n";
    std::ofstream(dir / "devices" / "active") << active << "\n";
    std::ofstream(dir / "irq") << irq << "\n";
    std::ofstream(dir / "modes") << modes << "\n";
  }

  // A node that passes for ppdev's own: character device 99:n.
  bool MakePpdevNode(int n, mode_t mode = 0600, gid_t group = 0) {
    const fs::path node = Node(n);
    return ::mknod(node.c_str(), S_IFCHR | mode, makedev(99, static_cast<unsigned>(n))) == 0 &&
           ::chown(node.c_str(), 0, group) == 0 && ::chmod(node.c_str(), mode) == 0;
  }

  fs::path Node(int n) const { return paths_.dev / ("parport" + std::to_string(n)); }

  // Four ports numbered out of address order, each reached its own way.
  bool AddFourCards() {
    AddPort(0, "632\t1656");
    AddPort(1, "888\t1912", "lp1");                 // held, and no node
    AddPort(2, "56320\t0", "none", "-1", "PCSPP");  // a PCI card with no high base
    AddPort(3, "956");
    std::ofstream(Node(3)) << "";  // not a device at all
    return MakePpdevNode(0, 0660, kLp) && MakePpdevNode(2, 0660, kNogroup);
  }

  static constexpr gid_t kLp = 7;
  static constexpr gid_t kNogroup = 65534;

  fs::path root_;
  SystemPaths paths_;
};

TEST_F(FakeSystem, FindsThePortByBaseAddressNotByNumber) {
  // parport_pc numbers in probe order: here parport0 is 0x278.
  AddPort(0, "632\t1656");
  AddPort(1, "888\t0");
  AddPort(10, "956");
  AddPort(11, "0\t0");      // a USB adapter's own driver: no I/O address
  AddPort(12, "70000\t0");  // beyond 16 bits
  fs::create_directories(paths_.parport_proc / "default");  // not a port
  fs::create_directories(paths_.parport_proc / "parportx");
  const auto look = portio::LookAtKernelPorts(paths_);
  ASSERT_TRUE(look.ok()) << look.error();
  EXPECT_TRUE(look->driver);
  const auto number_at = [&](std::uint16_t base) -> std::optional<int> {
    const portio::KernelPort* port = look->WithBase(base);
    return port != nullptr ? std::optional<int>(port->number) : std::nullopt;
  };
  EXPECT_EQ(number_at(888), 1);
  EXPECT_EQ(number_at(632), 0);
  EXPECT_EQ(number_at(956), 10);
  EXPECT_EQ(number_at(0x3F8), std::nullopt);
  EXPECT_EQ(number_at(0), std::nullopt) << "a port without an address is at no address";
  ASSERT_EQ(look->ports.size(), 5u);
  EXPECT_EQ(look->ports[3].base, 0);
  EXPECT_EQ(look->ports[4].base, 0);
  EXPECT_EQ(look->Count(), 13u);

  const auto absent = portio::LookAtKernelPorts({root_ / "absent", paths_.dev, paths_.lockdown});
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->driver);
  EXPECT_EQ(absent->Count(), 0u);
}

TEST_F(FakeSystem, ReadsWhoHoldsThePort) {
  AddPort(0, "888", "none");
  AddPort(1, "632", "lp1");
  using State = portio::Holder::State;
  EXPECT_EQ(portio::HolderOf(paths_, 0).state, State::Free);
  EXPECT_EQ(portio::HolderOf(paths_, 1).state, State::Held);
  EXPECT_EQ(portio::HolderOf(paths_, 1).name, "lp1");
  EXPECT_EQ(portio::HolderOf(paths_, 2).state, State::Unknown);
}

// The bases as PortBases gives them: element N for parportN, 0 in the gaps,
// never more than the capacity, and the count whatever the capacity.
TEST_F(FakeSystem, BasesByNumberWithGapsAndAnyCapacity) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::size_t capacity;
    unsigned count;
    std::vector<std::uint16_t> filled;  // the first `capacity` elements afterwards
  };
  const auto three_with_gaps = [&] {
    AddPort(0, "56320\t0");
    AddPort(2, "632\t1656");
    AddPort(5, "888\t1912");
  };
  constexpr std::uint16_t kUntouched = 0xBEEF;
  const std::vector<Case> cases = {
      {"no driver", [] {}, 4, 0, {kUntouched, kUntouched, kUntouched, kUntouched}},
      {"driver without ports",
       [&] { fs::create_directories(paths_.parport_proc); },
       2,
       0,
       {kUntouched, kUntouched}},
      {"gaps, room for all", three_with_gaps, 6, 6, {0xDC00, 0, 0x278, 0, 0, 0x378}},
      {"gaps, more room than ports",
       three_with_gaps,
       8,
       6,
       {0xDC00, 0, 0x278, 0, 0, 0x378, kUntouched, kUntouched}},
      {"gaps, capacity below the count", three_with_gaps, 3, 6, {0xDC00, 0, 0x278}},
      {"capacity 0", three_with_gaps, 0, 6, {}},
      {"a port without an I/O address",
       [&] {
         AddPort(1, "0\t0");
         AddPort(3, "888");
       },
       4,
       4,
       {0, 0, 0, 0x378}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.parport_proc);
    c.arrange();
    const auto look = portio::LookAtKernelPorts(paths_);
    ASSERT_TRUE(look.ok()) << look.error();
    std::vector<std::uint16_t> bases(c.capacity, kUntouched);
    EXPECT_EQ(look->Bases(bases), c.count);
    // Below the count no element keeps what it held: a gap is 0.
    EXPECT_EQ(bases, c.filled);
  }
}

// What each broken set-up says. Direct I/O is refused in every case (no
// CAP_SYS_RAWIO, or no ioperm at all), so every write must fail.
TEST_F(FakeSystem, EachFailureSaysWhatWasTriedAndWhy) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"no driver", [] {}, {"parallel-port driver is not loaded"}},
      {"no port at the address",
       [&] { AddPort(0, "632"); },
       {"the kernel has no parallel port at 0x378"}},
      {"no ppdev node",
       [&] { AddPort(1, "888"); },
       {"parport1 is at 0x378", "does not exist (driver ppdev not loaded)"}},
      {"not a ppdev node",
       [&] {
         AddPort(0, "888");
         std::ofstream(paths_.dev / "parport0") << "";
       },
       {"is not the ppdev device of parport0", "99:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.parport_proc);
    fs::remove_all(paths_.dev);
    fs::create_directories(paths_.dev);
    c.arrange();
    PortEngine ports(paths_);
    const velmora::Status written = ports.Write(0x378, 5);
    ASSERT_FALSE(written.ok());
    const std::string& error = written.error();
    for (const std::string& part : c.said) {
      EXPECT_NE(error.find(part), std::string::npos) << error;
    }
    for (const char* part : {"Cannot write to the parallel port at 0x378", "Tried ppdev",
                             "Tried direct I/O", "modprobe parport_pc ppdev", "group lp"}) {
      EXPECT_NE(error.find(part), std::string::npos) << error;
    }
    // Access is the kernel's to grant, through ppdev and group lp: root
    // only sets it up, by the commands in parentheses, and never runs the
    // program.
    const std::string set_up = "as root (sudo ";
    std::string advice_text = error;
    for (std::size_t at; (at = advice_text.find(set_up)) != std::string::npos;) {
      advice_text.erase(at, set_up.size());
    }
    for (const char* advice : {"run with", "rights for", "setcap", "setuid", "as root"}) {
      EXPECT_EQ(advice_text.find(advice), std::string::npos) << error;
    }
  }
}

TEST_F(FakeSystem, NodeWithoutItsDriverSaysSo) {
  AddPort(0, "888");
  if (!MakePpdevNode(0)) {
    GTEST_SKIP() << "cannot make device nodes here";
  }
  if (fs::exists("/proc/sys/dev/parport")) {
    GTEST_SKIP() << "ppdev may be loaded on this machine";
  }
  const velmora::Status error = PortEngine(paths_).Write(888, 1);
  ASSERT_FALSE(error.ok());
  EXPECT_NE(error.error().find("/parport0: No such device or address (driver ppdev not loaded)"),
            std::string::npos)
      << error.error();
}

TEST_F(FakeSystem, ALockedDownKernelIsNamed) {
  std::ofstream(paths_.lockdown) << "none [integrity] confidentiality\n";
  PortEngine ports(paths_);
  const velmora::Status error = ports.Write(0x278, 1);
  ASSERT_FALSE(error.ok());
  EXPECT_NE(error.error().find("locked down (integrity)"), std::string::npos) << error.error();
  std::ofstream(paths_.lockdown) << "[none] integrity confidentiality\n";
  EXPECT_EQ(PortEngine(paths_).Write(0x278, 1).error().find("locked down"), std::string::npos);
}

// Stands in for the processor's port I/O as the kernel grants it: to the
// thread that asked. An outb on any other thread kills a real process.
class FakeProcessor {
 public:
  portio::DirectIo Io() {
    return {
        [this](std::uint16_t address) {
          std::lock_guard guard(lock_);
          ++permits_;
          granted_.insert({std::this_thread::get_id(), address});
          return 0;
        },
        [this](std::uint16_t address, std::uint8_t data) {
          std::lock_guard guard(lock_);
          if (granted_.contains({std::this_thread::get_id(), address})) {
            written_.push_back(data);
          } else {
            ++faults_;
          }
        },
        [](std::uint16_t) { return 0; },
        [this](std::uint16_t address) {
          std::lock_guard guard(lock_);
          if (!granted_.contains({std::this_thread::get_id(), address})) {
            ++faults_;
            return std::uint8_t{0};
          }
          return written_.empty() ? std::uint8_t{0} : written_.back();
        },
    };
  }
  int Permits() {
    std::lock_guard guard(lock_);
    return permits_;
  }
  int Faults() {
    std::lock_guard guard(lock_);
    return faults_;
  }
  std::vector<int> Written() {
    std::lock_guard guard(lock_);
    return {written_.begin(), written_.end()};
  }

 private:
  std::mutex lock_;
  std::set<std::pair<std::thread::id, std::uint16_t>> granted_;
  std::vector<std::uint8_t> written_;
  int permits_ = 0;
  int faults_ = 0;
};

TEST_F(FakeSystem, AHeldPortIsNeverWrittenAround) {
  // Without ppdev's node the port is still the kernel's, and its holder's.
  struct Case {
    const char* holder;
    bool node;
  };
  for (const Case c : {Case{"lp0", false}, Case{"lp0", true}, Case{"ppdev0", true}}) {
    SCOPED_TRACE(std::string(c.holder) + (c.node ? " with node" : " without node"));
    fs::remove_all(paths_.parport_proc);
    fs::remove(Node(0));
    AddPort(0, "888", c.holder);
    if (c.node && !MakePpdevNode(0)) {
      GTEST_SKIP() << "cannot make device nodes here";
    }
    FakeProcessor processor;
    PortEngine ports(paths_, processor.Io());
    const velmora::Status error = ports.Write(888, 1);
    ASSERT_FALSE(error.ok()) << "wrote behind " << c.holder << "'s back";
    EXPECT_NE(error.error().find(std::string("Parallel port 0x378 (parport0) is busy: ") +
                                 c.holder + " holds it"),
              std::string::npos)
        << error.error();
    EXPECT_EQ(error.error().find("modprobe -r lp") != std::string::npos, c.holder[0] == 'l')
        << error.error();
    EXPECT_EQ(error.error().find("Tried direct I/O"), std::string::npos) << error.error();
    EXPECT_EQ(processor.Permits(), 0);
    EXPECT_TRUE(processor.Written().empty());
  }
}

TEST_F(FakeSystem, ReadsAndChangesWhereTheKernelHasNoPortByDirectIo) {
  FakeProcessor processor;
  // On a thread of its own: direct I/O, once granted, stays with the thread.
  std::thread([&] {
    PortEngine ports(paths_, processor.Io());
    ASSERT_TRUE(ports.Write(0x3BC, 0xF0).ok());
    EXPECT_EQ(ports.Read(0x3BC), velmora::Result<std::uint8_t>(0xF0));
    EXPECT_EQ(ports.Change(0x3BC, 0x30, 0x05), velmora::Result<std::uint8_t>(0xC5));
    EXPECT_EQ(ports.Read(0x3BC), velmora::Result<std::uint8_t>(0xC5));
  }).join();
  EXPECT_EQ(processor.Written(), (std::vector<int>{0xF0, 0xC5}));
  EXPECT_EQ(processor.Permits(), 1);
  EXPECT_EQ(processor.Faults(), 0);
}

// Registers that ppdev cannot give as the port holds them are refused, and
// never reached by direct I/O instead.
TEST_F(FakeSystem, OtherRegistersOfAPpdevPortAreRefused) {
  AddPort(0, "888");
  if (!MakePpdevNode(0)) {
    GTEST_SKIP() << "cannot make device nodes here";
  }
  struct Case {
    const char* name;
    std::function<velmora::Result<std::uint8_t>(PortEngine&)> access;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"read of the control register",
       [](PortEngine& ports) { return ports.Read(0x37A); },
       {"Cannot read 0x37A", "control register of parport0 (at 0x378)", "0x378", "0x379"}},
      {"change of the status register",
       [](PortEngine& ports) { return ports.Change(0x379, 0, 1); },
       {"Cannot change 0x379", "status register of parport0", "data register is 0x378"}},
      {"change of the control register",
       [](PortEngine& ports) { return ports.Change(0x37A, 0, 1); },
       {"Cannot change 0x37A", "control register of parport0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcessor processor;
    PortEngine ports(paths_, processor.Io());
    const auto done = c.access(ports);
    ASSERT_FALSE(done.ok());
    for (const std::string& part : c.said) {
      EXPECT_NE(done.error().find(part), std::string::npos) << done.error();
    }
    EXPECT_EQ(processor.Permits(), 0);
  }
}

// Another program's short hold is waited for; a longer one makes the port
// busy after the wait, and nothing goes around it.
TEST_F(FakeSystem, AShortHoldIsWaitedForALongerOneIsBusy) {
  const fs::path active = paths_.parport_proc / "parport0" / "devices" / "active";
  AddPort(0, "888", "lp0");
  FakeProcessor processor;
  std::thread([&] {
    PortEngine ports(paths_, processor.Io());
    std::thread holder([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::ofstream(active) << "none\n";
    });
    const velmora::Status written = ports.Write(888, 1);
    holder.join();
    EXPECT_TRUE(written.ok()) << written.error();

    // The port is now reached by direct I/O, and a holder comes: it is
    // still not written around.
    std::ofstream(active) << "lp0\n";
    for (const bool read : {false, true}) {
      SCOPED_TRACE(read ? "read" : "write");
      const auto start = std::chrono::steady_clock::now();
      std::string error;
      if (read) {
        const velmora::Result<std::uint8_t> value = ports.Read(0x379);
        ASSERT_FALSE(value.ok()) << "read around the holder";
        error = value.error();
      } else {
        const velmora::Status again = ports.Write(888, 2);
        ASSERT_FALSE(again.ok()) << "wrote around the holder";
        error = again.error();
      }
      EXPECT_GE(std::chrono::steady_clock::now() - start, portio::kBusyAfter) << "did not wait";
      EXPECT_NE(error.find("Parallel port 0x378 (parport0) is busy: lp0 holds it"),
                std::string::npos)
          << error;
    }
  }).join();
  EXPECT_EQ(processor.Written(), (std::vector<int>{1}));
  EXPECT_EQ(processor.Permits(), 1) << "direct I/O asked for only once, for the first write";
}

TEST_F(FakeSystem, EachThreadAsksForDirectIoItself) {
  // No driver: every write goes by direct I/O. Thread b already runs when a
  // is granted the port, so it has no right of its own until it asks.
  FakeProcessor processor;
  PortEngine ports(paths_, processor.Io());
  std::latch a_wrote(1);
  std::latch b_wrote(1);
  std::vector<velmora::Status> errors(3);
  std::thread a([&] {
    errors[0] = ports.Write(888, 1);
    a_wrote.count_down();
    b_wrote.wait();
    errors[2] = ports.Write(888, 3);
  });
  std::thread b([&] {
    a_wrote.wait();
    errors[1] = ports.Write(888, 2);
    b_wrote.count_down();
  });
  a.join();
  b.join();
  for (const velmora::Status& error : errors) {
    EXPECT_TRUE(error.ok()) << error.error();
  }
  EXPECT_EQ(processor.Faults(), 0) << "outb on a thread without the right to it";
  EXPECT_EQ(processor.Written(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(processor.Permits(), 2) << "once for each thread";
}

TEST_F(FakeSystem, AnUnreadablePortFolderIsTheReasonGiven) {
  AddPort(0, "888");
  fs::permissions(paths_.parport_proc, fs::perms::none);
  std::string error;
  std::string report;
  bool dropped = false;
  std::thread([&] {
    // Root reads any folder; without these capabilities its mode counts.
    dropped = testing_support::DropCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
    PortEngine ports(paths_);
    const velmora::Status written = ports.Write(888, 1);
    error = written.ok() ? "" : written.error();
    report = portio::Report(ports, std::array<std::uint16_t, 1>{888});
  }).join();
  fs::permissions(paths_.parport_proc, fs::perms::owner_all);
  ASSERT_TRUE(dropped);
  const std::string reason = "cannot read " + paths_.parport_proc.string() + ": Permission denied";
  EXPECT_NE(error.find("Tried ppdev: " + reason + "."), std::string::npos) << error;
  EXPECT_NE(report.find("The kernel's parallel ports are unknown: " + reason), std::string::npos)
      << report;
}

// The report's line for an address that a write would fail at, from the
// write's own error: a busy port's sentence as it stands; otherwise one
// short line with the two reasons the write gives, its remedy left to the
// end of the report.
std::string FailingLine(std::uint16_t address, const std::string& error) {
  const std::string head = velmora::Hex(address) + ": a write would fail now";
  const std::string ppdev = "Tried ppdev: ";
  const std::string direct = ". Tried direct I/O: ";
  const std::string remedy = ". To get access";
  const auto p = error.find(ppdev);
  const auto d = error.find(direct);
  const auto r = error.find(remedy);
  if (p == std::string::npos || d == std::string::npos || r == std::string::npos) {
    return head + ". " + error;
  }
  return head + ": ppdev: " + error.substr(p + ppdev.size(), d - p - ppdev.size()) +
         "; direct I/O: " + error.substr(d + direct.size(), r - d - direct.size()) + ".";
}

// The remedy stands once, as the report's last line.
void ExpectRemedyOnceAtTheEnd(const std::string& report) {
  const std::string remedy =
      "To get access, load the drivers as root (sudo modprobe parport_pc ppdev), add your user to "
      "group lp as root (sudo usermod -aG lp $USER) and log in again.";
  const auto at = report.find(remedy);
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_EQ(report.find(remedy, at + 1), std::string::npos) << "said twice:\n" << report;
  EXPECT_EQ(report.find('\n', at), report.size() - 1) << "not the last line:\n" << report;
}

// The report's line for an address, without its end of line.
std::string LineFor(const std::string& report, std::uint16_t address) {
  const std::string head = velmora::Hex(address) + ": ";
  const auto at = report.find("\n" + head);
  if (at == std::string::npos) {
    return {};
  }
  return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}

TEST_F(FakeSystem, ReportNamesEveryPortAndHowEachAddressWouldGo) {
  if (!AddFourCards()) {
    GTEST_SKIP() << "cannot make device nodes here";
  }
  const std::array<std::uint16_t, 5> addresses{0x378, 0xDC00, 0x3BC, 0x3F8, 0x278};
  PortEngine ports(paths_);
  const std::string report = portio::Report(ports, addresses);
  const std::string dev = paths_.dev.string();
  const std::vector<std::string> lines = {
      "The kernel knows 4 parallel ports:",
      "  parport0 at 0x278: IRQ 7, modes PCSPP,TRISTATE; free; " + dev +
          "/parport0 root:lp crw-rw----, this user may open it",
      "  parport1 at 0x378: IRQ 7, modes PCSPP,TRISTATE; held by lp1; " + dev +
          "/parport1 does not exist (driver ppdev not loaded)",
      "  parport2 at 0xDC00: IRQ none, modes PCSPP; free; " + dev +
          "/parport2 root:nogroup crw-rw----, this user may open it",
      "  parport3 at 0x3BC: IRQ 7, modes PCSPP,TRISTATE; free; " + dev +
          "/parport3 root:root -rw-r--r--, which is not the ppdev device of parport3 (expected "
          "character device 99:3)",
      "0x378: a write would fail now. Parallel port 0x378 (parport1) is busy: lp1 holds it. "
      "Close the program that uses the port or unload the printer driver as root (sudo modprobe -r "
      "lp) and try again.",
      "0xDC00: a write would go through ppdev (parport2, " + dev + "/parport2).",
      "0x3BC: a write would fail now: ppdev: " + dev +
          "/parport3 is not the ppdev device of parport3 (expected character device 99:3); direct "
          "I/O: ",
      "0x3F8: a write would fail now: ppdev: the kernel has no parallel port at 0x3F8; direct "
      "I/O: ",
      "0x278: a write would go through ppdev (parport0, " + dev + "/parport0).",
      "The kernel has parallel ports at 0x278 (parport0), 0x378 (parport1), 0xDC00 (parport2), "
      "0x3BC (parport3).",
      "To get access, load the drivers",
  };
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const auto at = report.find(line, from);
    EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << report;
    from = at == std::string::npos ? from : at + line.size();
  }

  ExpectRemedyOnceAtTheEnd(report);

  // A failing address gets the reasons the write then gives, in the same
  // words, and the write after the report goes as it goes without one.
  for (const std::uint16_t address : {0x378, 0x3BC, 0x3F8}) {
    SCOPED_TRACE(velmora::Hex(address));
    const velmora::Status error = ports.Write(address, 1);
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error, PortEngine(paths_).Write(address, 1));
    EXPECT_EQ(LineFor(report, address), FailingLine(address, error.error()));
  }
}

TEST_F(FakeSystem, ReportNamesUsbPrintersAndPortsWithoutAnAddress) {
  AddPort(0, "0\t0", "none", "-1", "SPP");  // a USB adapter with its own parport driver
  fs::create_directories(paths_.dev / "usb");
  std::ofstream(paths_.dev / "usb" / "lp1") << "";
  std::ofstream(paths_.dev / "usb" / "lp0") << "";
  std::ofstream(paths_.dev / "usb" / "hiddev0") << "";
  const std::string report =
      portio::Report(PortEngine(paths_), std::array<std::uint16_t, 1>{0x378});
  const std::string usb = (paths_.dev / "usb").string();
  const std::vector<std::string> lines = {
      "The kernel knows 1 parallel port:",
      "  parport0 at no I/O address that this program can reach (as a USB adapter's own port): "
      "IRQ none, modes SPP; free; ",
      usb + "/lp0 is a USB printer port, which prints but cannot switch lines",
      usb + "/lp1 is a USB printer port, which prints but cannot switch lines",
      "0x378: a write would fail now: ppdev: the kernel has no parallel port at 0x378;",
  };
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const auto at = report.find(line, from);
    EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << report;
    from = at == std::string::npos ? from : at + line.size();
  }
  EXPECT_EQ(report.find("hiddev"), std::string::npos) << report;
  EXPECT_EQ(report.find("The kernel has parallel ports at"), std::string::npos)
      << "a port without an address offered as one:\n"
      << report;
  ExpectRemedyOnceAtTheEnd(report);
}

TEST_F(FakeSystem, ReportJudgesTheNodesWithTheEffectiveIds) {
  if (::getuid() != 0 || !AddFourCards()) {
    GTEST_SKIP() << "needs root, to take another user's ids and make device nodes";
  }
  // Real ids stay root's, so a check with them would let this user in everywhere.
  std::string report;
  velmora::Status error;
  bool switched = false;
  std::thread([&] {
    // The raw system calls change this thread alone.
    switched = syscall(SYS_setgroups, 0, nullptr) == 0 &&
               syscall(SYS_setresgid, -1, kNogroup, -1) == 0 &&
               syscall(SYS_setresuid, -1, 65534, -1) == 0;
    if (switched) {
      PortEngine ports(paths_);
      report = portio::Report(ports, std::array<std::uint16_t, 2>{0x278, 0xDC00});
      error = ports.Write(0x278, 1);
    }
  }).join();
  ASSERT_TRUE(switched);
  const std::string dev = paths_.dev.string();
  EXPECT_NE(report.find(dev + "/parport0 root:lp crw-rw----, this user may not open it"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(dev + "/parport2 root:nogroup crw-rw----, this user may open it"),
            std::string::npos)
      << report;
  ASSERT_FALSE(error.ok());
  EXPECT_NE(
      error.error().find("no permission to open " + dev + "/parport0 (it belongs to group lp)"),
      std::string::npos)
      << error.error();
  EXPECT_EQ(LineFor(report, 0x278), FailingLine(0x278, error.error()));
  ExpectRemedyOnceAtTheEnd(report);
  EXPECT_EQ(LineFor(report, 0xDC00),
            "0xDC00: a write would go through ppdev (parport2, " + dev + "/parport2).");
}

// Every file of the tree with its contents and mode.
std::string Snapshot(const fs::path& root) {
  std::ostringstream out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    out << entry.path().string() << " " << st.st_mode << " " << st.st_rdev << " " << st.st_uid
        << ":" << st.st_gid << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << "\n";
    if (entry.is_regular_file()) {
      out << std::ifstream(entry.path()).rdbuf() << "\n";
    }
  }
  return out.str();
}

TEST_F(FakeSystem, ReportChangesNothing) {
  // parport0 has no node, so writes to it go by direct I/O.
  AddPort(0, "632");
  const std::string before = Snapshot(root_);
  FakeProcessor processor;
  std::thread([&] {
    PortEngine ports(paths_, processor.Io());
    const std::array<std::uint16_t, 1> address{0x278};
    EXPECT_NE(
        portio::Report(ports, address)
            .find("0x278: a write would go by direct I/O (ioperm), since ppdev cannot be used: "
                  "parport0 is at 0x278 but " +
                  Node(0).string() + " does not exist (driver ppdev not loaded)."),
        std::string::npos);
    EXPECT_EQ(processor.Permits(), 0) << "the report asked for direct I/O";
    EXPECT_TRUE(ports.Write(0x278, 5).ok());
    EXPECT_NE(portio::Report(ports, address)
                  .find("0x278: a write goes by direct I/O, which this thread has been granted."),
              std::string::npos);
    EXPECT_TRUE(ports.Write(0x278, 6).ok());
  }).join();
  EXPECT_EQ(processor.Permits(), 1);
  EXPECT_EQ(processor.Faults(), 0);
  EXPECT_EQ(processor.Written(), (std::vector<int>{5, 6})) << "the report wrote";
  EXPECT_EQ(Snapshot(root_), before);
}

TEST_F(FakeSystem, ReportWithoutADriverSaysHowToLoadIt) {
  PortEngine ports(paths_);
  const std::string report = portio::Report(ports, std::array<std::uint16_t, 2>{888, 956});
  EXPECT_EQ(report.rfind("No parallel-port driver is loaded (no " + paths_.parport_proc.string() +
                             "). Load it as root (sudo modprobe parport_pc ppdev).\n",
                         0),
            0u)
      << report;
  EXPECT_EQ(LineFor(report, 888), FailingLine(888, ports.Write(888, 0).error()));
  EXPECT_EQ(LineFor(report, 956), FailingLine(956, ports.Write(956, 0).error()));
  ExpectRemedyOnceAtTheEnd(report);
}

// The real library through the program's own lookup, on a machine with no
// parallel port: every write fails, says why, and the next one tries again.
TEST(RealPortLibraryTest, WithoutAPortEveryWriteFailsClearly) {
  if (fs::exists("/proc/sys/dev/parport")) {
    GTEST_SKIP() << "this machine has a parallel-port driver loaded";
  }
  ASSERT_TRUE(testing_support::DropRawIo());
  channel::PortOutput port(VELMORA_REAL_PORT_LIBRARY);
  const velmora::Status start = port.StartUp();
  EXPECT_FALSE(start.ok());
  EXPECT_NE(start.error().find("at 0x378"), std::string::npos) << start.error();
  for (const auto button : {channel::BaseAddressButton::Lpt2, channel::BaseAddressButton::Lpt3}) {
    port.SelectBaseAddress(button);
    const velmora::Status outcome = port.WriteOutput(7);
    EXPECT_FALSE(outcome.ok());
    const std::string hex = velmora::Hex(static_cast<std::uint16_t>(port.selected_base));
    EXPECT_NE(outcome.error().find("at " + hex + "."), std::string::npos) << outcome.error();
    EXPECT_NE(outcome.error().find("modprobe parport_pc ppdev"), std::string::npos);
  }
}

// The report through the C interface, beside the writes of the same library.
TEST(RealPortLibraryTest, TheReportDescribesWhatTheWritesThenDo) {
  if (fs::exists("/proc/sys/dev/parport")) {
    GTEST_SKIP() << "this machine has a parallel-port driver loaded";
  }
  ASSERT_TRUE(testing_support::DropRawIo());
  void* library = dlopen(VELMORA_REAL_PORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Report = const char* (*)(const unsigned short*, unsigned);
  using Out = void (*)(unsigned short, unsigned char);
  using LastError = const char* (*)();
  const auto report = reinterpret_cast<Report>(dlsym(library, "PortReport"));
  const auto out = reinterpret_cast<Out>(dlsym(library, "PortOut"));
  const auto last_error = reinterpret_cast<LastError>(dlsym(library, "PortLastError"));
  ASSERT_TRUE(report && out && last_error);
  EXPECT_NE(std::string(report(nullptr, 0)).find("No parallel-port driver is loaded"),
            std::string::npos);
  using Bases = unsigned (*)(unsigned short*, unsigned);
  const auto bases = reinterpret_cast<Bases>(dlsym(library, "PortBases"));
  ASSERT_NE(bases, nullptr);
  EXPECT_EQ(bases(nullptr, 0), 0u);
  std::array<unsigned short, 2> none{7, 7};
  EXPECT_EQ(bases(none.data(), none.size()), 0u);
  EXPECT_EQ(none, (std::array<unsigned short, 2>{7, 7})) << "no driver, nothing to fill";
  const std::array<unsigned short, 3> addresses{888, 632, 956};
  const std::string text = report(addresses.data(), addresses.size());
  for (const unsigned short address : addresses) {
    out(address, 1);
    ASSERT_NE(last_error(), nullptr);
    EXPECT_EQ(LineFor(text, address), FailingLine(address, last_error()));
  }
  ExpectRemedyOnceAtTheEnd(text);
  dlclose(library);
}

TEST(SimulatedPortLibraryTest, TheReportSaysItIsSimulated) {
  void* library = dlopen(VELMORA_SIMULATED_PORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Report = const char* (*)(const unsigned short*, unsigned);
  const auto report = reinterpret_cast<Report>(dlsym(library, "PortReport"));
  ASSERT_NE(report, nullptr);
  const std::array<unsigned short, 2> addresses{888, 0xDC00};
  const std::string text = report(addresses.data(), addresses.size());
  EXPECT_NE(text.find("simulated"), std::string::npos) << text;
  EXPECT_NE(LineFor(text, 888).find("printed"), std::string::npos) << text;
  EXPECT_NE(LineFor(text, 0xDC00).find("printed"), std::string::npos) << text;
  dlclose(library);
}

}  // namespace
