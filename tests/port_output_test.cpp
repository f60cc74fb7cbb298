// The port writes through the real dynamic loader. The ctest environment puts
// the recording library first on LD_LIBRARY_PATH, as a user would.
#include "port_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "lamp_panel.h"
#include "support/recording.h"
#include "support/scoped_environment.h"

namespace {

namespace fs = std::filesystem;
using channel::BaseAddressButton;
using channel::LampPanel;
using channel::PortOutput;
using testing_support::RecordedWrite;
using testing_support::Recording;

TEST(PortOutputTest, SessionWritesOnlyOnStartUpAndPresses) {
  Recording recording;
  LampPanel panel;
  PortOutput port;

  ASSERT_TRUE(port.StartUp().ok());
  EXPECT_EQ(port.selected_base, 888);
  EXPECT_EQ(recording.Writes(), (std::vector<RecordedWrite>{{888, 0}}));

  EXPECT_TRUE(panel.Press(600, 900, port).ok());  // left lamp on: 4 to 888
  port.SelectBaseAddress(BaseAddressButton::Lpt2);
  EXPECT_EQ(port.selected_base, 632);
  EXPECT_EQ(recording.Writes().size(), 2u) << "selecting an address writes nothing";

  EXPECT_TRUE(panel.Press(4000, 900, port).ok());  // right lamp on: 5 to 632
  EXPECT_TRUE(panel.Press(3000, 900, port).ok());  // beside the lamps: 5 again
  port.SelectBaseAddress(BaseAddressButton::Lpt3);
  EXPECT_EQ(port.selected_base, 956);
  port.SelectBaseAddress(BaseAddressButton::Lpt1);
  EXPECT_EQ(port.selected_base, 888);
  EXPECT_TRUE(panel.Press(600, 900, port).ok());  // left lamp off: 1 to 888

  EXPECT_EQ(recording.Writes(),
            (std::vector<RecordedWrite>{{888, 0}, {888, 4}, {632, 5}, {632, 5}, {888, 1}}));
}

TEST(PortOutputTest, ButtonsMapToTheirBaseAddresses) {
  EXPECT_EQ(channel::BaseAddressOf(BaseAddressButton::Lpt1), 0x378);
  EXPECT_EQ(channel::BaseAddressOf(BaseAddressButton::Lpt2), 0x278);
  EXPECT_EQ(channel::BaseAddressOf(BaseAddressButton::Lpt3), 0x3BC);
}

// Addresses of 0x8000 and above keep their value all the way to PortOut:
// a signed 16-bit address would turn 0xDC00 into -9216.
TEST(PortOutputTest, ConfiguredAddressesReachPortOutUnsigned) {
  Recording recording;
  PortOutput port("libportio.so", {0xDC00, 0xFFFF, 0x8000});
  ASSERT_TRUE(port.StartUp().ok());
  EXPECT_EQ(port.selected_base, 0xDC00);
  port.SelectBaseAddress(BaseAddressButton::Lpt2);
  EXPECT_EQ(port.selected_base, 0xFFFF);
  ASSERT_TRUE(port.WriteOutput(5).ok());
  port.SelectBaseAddress(BaseAddressButton::Lpt3);
  ASSERT_TRUE(port.WriteOutput(7).ok());
  port.SelectBaseAddress(BaseAddressButton::Lpt1);
  ASSERT_TRUE(port.WriteOutput(1).ok());
  EXPECT_EQ(recording.Writes(),
            (std::vector<RecordedWrite>{{56320, 0}, {65535, 5}, {32768, 7}, {56320, 1}}));
}

// Random sessions: every byte written is the lamps' bits, one write a press,
// none on an address change.
TEST(PortOutputTest, RandomSessionsWriteExactlyTheLampBits) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  for (int session = 0; session < 20; ++session) {
    Recording recording;
    LampPanel panel;
    PortOutput port;
    EXPECT_TRUE(port.StartUp().ok());
    bool lit[3] = {false, false, false};
    int address = 888;
    std::vector<RecordedWrite> expected{{888, 0}};

    // Points near every edge as well as anywhere in and around the window.
    const float xs[] = {119,  120,  600,  1094.9f, 1095,    1400, 1800, 2774.9f,
                        2775, 3000, 3480, 4000,    4454.9f, 4455, -5,   5000};
    const float ys[] = {600, 720, 721, 1400, 2054, 2055, 2100, -1, 4000};
    for (int step = 0; step < 200; ++step) {
      if (random() % 5 == 0) {
        const auto button = static_cast<BaseAddressButton>(random() % 3);
        port.SelectBaseAddress(button);
        address = channel::BaseAddressOf(button);
        continue;
      }
      const float x = random() % 2 ? xs[random() % std::size(xs)]
                                   : std::uniform_real_distribution<float>(-100, 4700)(random);
      const float y = random() % 2 ? ys[random() % std::size(ys)]
                                   : std::uniform_real_distribution<float>(-100, 4000)(random);
      const int hit = LampPanel::LampAt(x, y);
      if (hit != channel::kNoLamp) {
        lit[hit] = !lit[hit];
      }
      ASSERT_TRUE(panel.Press(x, y, port).ok());
      expected.push_back({address, lit[0] * 1 + lit[1] * 2 + lit[2] * 4});
    }
    const auto writes = recording.Writes();
    ASSERT_EQ(writes, expected);
    for (const RecordedWrite& w : writes) {
      EXPECT_EQ(w.byte & ~7, 0);
    }
  }
}

TEST(PortOutputTest, InjectedFailureReachesTheCallerAndClearsNextTime) {
  Recording recording;
  PortOutput port;
  ASSERT_TRUE(port.StartUp().ok());
  testing_support::ScopedEnvironment busy("PORTIO_FAIL", "Parallel port 0x378 (parport0) is busy.");
  const velmora::Status failed = port.WriteOutput(3);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Parallel port 0x378 (parport0) is busy.");
  busy.Restore();
  EXPECT_EQ(port.WriteOutput(3), velmora::Status{});
  EXPECT_EQ(recording.Writes(), (std::vector<RecordedWrite>{{888, 0}, {888, 3}}));
}

// Libraries built for these tests, in folders of their own.
fs::path Fixture(const char* name) {
  return fs::path(VELMORA_FIXTURES) / name / "libportio.so";
}

TEST(PortOutputLoaderTest, MissingLibraryFailsWithTheLoadersReasonEveryTime) {
  PortOutput port("libportio-that-is-not-there.so");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const velmora::Status outcome = port.StartUp();
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find("libportio-that-is-not-there.so"), std::string::npos)
        << outcome.error();
    EXPECT_NE(outcome.error().find("cannot open shared object file"), std::string::npos)
        << outcome.error();
  }
}

TEST(PortOutputLoaderTest, LibraryWithoutPortOutFails) {
  const fs::path library = Fixture("no_port_out");
  PortOutput port(library.string());
  const velmora::Status outcome = port.WriteOutput(1);
  EXPECT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("has no routine PortOut"), std::string::npos) << outcome.error();
  EXPECT_NE(outcome.error().find(library.parent_path().string()), std::string::npos)
      << outcome.error();
}

TEST(PortOutputLoaderTest, LibraryWithOnlyPortOutCountsItsWritesAsDone) {
  Recording recording;
  PortOutput port(Fixture("bare").string());
  EXPECT_TRUE(port.StartUp().ok());
  EXPECT_TRUE(port.WriteOutput(7).ok());
  EXPECT_EQ(recording.Writes(), (std::vector<RecordedWrite>{{888, 0}, {888, 7}}));
}

TEST(PortOutputLoaderTest, LibraryOnTheLoaderPathStandsIn) {
  // The default file name, resolved through LD_LIBRARY_PATH, which ctest
  // points at the recording library.
  Recording recording;
  PortOutput port;
  EXPECT_TRUE(port.StartUp().ok());
  EXPECT_EQ(recording.Writes().size(), 1u);
}

TEST(PortOutputReportTest, ReportIsAskedAboutExactlyTheGivenAddressesAndWritesNothing) {
  Recording recording;
  const velmora::BaseAddresses addresses{0xDC00, 0xFFFF, 0x8000};
  PortOutput port(Fixture("report").string(), addresses);
  const velmora::Result<std::string> all = port.Report(addresses);
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(all->substr(0, all->find('\n')),
            "Fixture report for 3 addresses: 0xDC00 0xFFFF 0x8000");
  const velmora::Result<std::string> none = port.Report({});
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none->substr(0, none->find('\n')), "Fixture report for 0 addresses:");
  EXPECT_EQ(port.selected_base, 0) << "a report selects no address";
  EXPECT_EQ(recording.Writes(), std::vector<RecordedWrite>{});
  // The same loaded library then writes.
  ASSERT_TRUE(port.StartUp().ok());
  EXPECT_EQ(recording.Writes(), (std::vector<RecordedWrite>{{56320, 0}}));
}

TEST(PortOutputReportTest, LibraryWithoutReportOrNoLibraryAtAllSaysSo) {
  const fs::path bare = Fixture("bare");
  PortOutput without_report(bare.string());
  EXPECT_TRUE(without_report.Load().ok());
  const velmora::Result<std::string> missing = without_report.Report({});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("has no routine PortReport"), std::string::npos)
      << missing.error();
  EXPECT_NE(missing.error().find(bare.parent_path().string()), std::string::npos)
      << missing.error();

  PortOutput nowhere("libportio-that-is-not-there.so");
  EXPECT_FALSE(nowhere.Load().ok());
  const velmora::Result<std::string> failed = nowhere.Report({});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("cannot open shared object file"), std::string::npos)
      << failed.error();
}

TEST(PortOutputLoaderTest, LibraryThatAppearsLaterIsTakenUpAtTheNextWrite) {
  Recording recording;
  const fs::path dir = fs::temp_directory_path() / ("velmora-late-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  PortOutput port((dir / "libportio.so").string());
  EXPECT_FALSE(port.StartUp().ok());
  fs::copy_file(Fixture("bare"), dir / "libportio.so", fs::copy_options::overwrite_existing);
  EXPECT_TRUE(port.WriteOutput(2).ok());
  EXPECT_EQ(recording.Writes(), (std::vector<RecordedWrite>{{888, 2}}));
  fs::remove_all(dir);
}

}  // namespace
