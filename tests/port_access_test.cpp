// The port library's engine against fake /proc and /dev trees, and the real
// library on this machine, which has no parallel port.
#include "port_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "port_output.h"
#include "support/no_raw_io.h"

namespace {

namespace fs = std::filesystem;
using portio::PortAccess;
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

  void AddPort(int n, const std::string& base_addr, const std::string& active = "none") {
    const fs::path dir = paths_.parport_proc / ("parport" + std::to_string(n));
    fs::create_directories(dir / "devices");
    std::ofstream(dir / "base-addr") << base_addr << "\n";
    std::ofstream(dir / "devices" / "active") << active << "\n";
  }

  // A node that passes for ppdev's own: character device 99:n.
  bool MakePpdevNode(int n) {
    const fs::path node = paths_.dev / ("parport" + std::to_string(n));
    return ::mknod(node.c_str(), S_IFCHR | 0600, makedev(99, static_cast<unsigned>(n))) == 0;
  }

  fs::path root_;
  SystemPaths paths_;
};

TEST_F(FakeSystem, FindsThePortByBaseAddressNotByNumber) {
  // parport_pc numbers in probe order: here parport0 is 0x278.
  AddPort(0, "632\t1656");
  AddPort(1, "888\t0");
  AddPort(10, "956");
  fs::create_directories(paths_.parport_proc / "default");  // not a port
  fs::create_directories(paths_.parport_proc / "parportx");
  EXPECT_EQ(portio::FindParport(paths_.parport_proc, 888), 1);
  EXPECT_EQ(portio::FindParport(paths_.parport_proc, 632), 0);
  EXPECT_EQ(portio::FindParport(paths_.parport_proc, 956), 10);
  EXPECT_EQ(portio::FindParport(paths_.parport_proc, 0x3F8), std::nullopt);
  EXPECT_EQ(portio::FindParport(root_ / "absent", 888), std::nullopt);
}

TEST_F(FakeSystem, ReadsWhoHoldsThePort) {
  AddPort(0, "888", "none");
  AddPort(1, "632", "lp1");
  EXPECT_EQ(portio::ActiveHolder(paths_.parport_proc, 0), std::nullopt);
  EXPECT_EQ(portio::ActiveHolder(paths_.parport_proc, 1), "lp1");
  EXPECT_EQ(portio::ActiveHolder(paths_.parport_proc, 2), std::nullopt);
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
    PortAccess ports(paths_);
    const portio::WriteError error = ports.Write(0x378, 5);
    ASSERT_TRUE(error.has_value());
    for (const std::string& part : c.said) {
      EXPECT_NE(error->find(part), std::string::npos) << *error;
    }
    for (const char* part :
         {"Cannot write to the parallel port at 0x378", "Tried ppdev", "Tried direct I/O",
          "modprobe parport_pc ppdev", "group lp", "CAP_SYS_RAWIO"}) {
      EXPECT_NE(error->find(part), std::string::npos) << *error;
    }
  }
}

TEST_F(FakeSystem, BusyPortFailsAtOnceNamingTheHolder) {
  for (const char* holder : {"lp0", "ppdev0"}) {
    SCOPED_TRACE(holder);
    fs::remove_all(paths_.parport_proc);
    AddPort(0, "888", holder);
    std::ofstream(paths_.dev / "parport0") << "";
    // Any node would do for the look, but it must pass as ppdev's own.
    fs::remove(paths_.dev / "parport0");
    if (!MakePpdevNode(0)) {
      GTEST_SKIP() << "cannot make device nodes here";
    }
    PortAccess ports(paths_);
    const portio::WriteError error = ports.Write(888, 1);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(
        error->find(std::string("Parallel port 0x378 (parport0) is busy: ") + holder + " holds it"),
        std::string::npos)
        << *error;
    EXPECT_EQ(error->find("modprobe -r lp") != std::string::npos, holder[0] == 'l') << *error;
    EXPECT_EQ(error->find("Tried direct I/O"), std::string::npos) << "went around the holder";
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
  const portio::WriteError error = PortAccess(paths_).Write(888, 1);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("/parport0: No such device or address (driver ppdev not loaded)"),
            std::string::npos)
      << *error;
}

TEST_F(FakeSystem, ALockedDownKernelIsNamed) {
  std::ofstream(paths_.lockdown) << "none [integrity] confidentiality\n";
  PortAccess ports(paths_);
  const portio::WriteError error = ports.Write(0x278, 1);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("locked down (integrity)"), std::string::npos) << *error;
  std::ofstream(paths_.lockdown) << "[none] integrity confidentiality\n";
  EXPECT_EQ(PortAccess(paths_).Write(0x278, 1)->find("locked down"), std::string::npos);
}

TEST(PortAccessTest, HexAddresses) {
  EXPECT_EQ(portio::Hex(888), "0x378");
  EXPECT_EQ(portio::Hex(956), "0x3BC");
}

// The real library through the program's own lookup, on a machine with no
// parallel port: every write fails, says why, and the next one tries again.
TEST(RealPortLibraryTest, WithoutAPortEveryWriteFailsClearly) {
  if (fs::exists("/proc/sys/dev/parport")) {
    GTEST_SKIP() << "this machine has a parallel-port driver loaded";
  }
  ASSERT_TRUE(testing_support::DropRawIo());
  channel::PortOutput port(VELMORA_REAL_PORT_LIBRARY);
  const channel::WriteOutcome start = port.StartUp();
  EXPECT_FALSE(start.ok);
  EXPECT_NE(start.message.find("at 0x378"), std::string::npos) << start.message;
  for (const auto button :
       {channel::BaseAddressButton::Option2, channel::BaseAddressButton::Option3}) {
    port.SelectBaseAddress(button, true);
    const channel::WriteOutcome outcome = port.WriteOutput(7);
    EXPECT_FALSE(outcome.ok);
    const std::string hex = portio::Hex(static_cast<std::uint16_t>(port.LPTadresa));
    EXPECT_NE(outcome.message.find("at " + hex + "."), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("modprobe parport_pc ppdev"), std::string::npos);
  }
}

}  // namespace
