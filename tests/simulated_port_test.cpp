// The simulated port library through its C interface, with a file as the
// port: the file stays within its bound however many accesses it takes, and
// every register keeps its last byte, through rewrites and between threads.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The size the library keeps its file within (one line more at most).
constexpr std::uintmax_t kBound = 4096;

class SimulatedPort : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("simulated_port_test." + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "port";
    ASSERT_EQ(::setenv("PORTIO_SIMULATED", file_.c_str(), 1), 0);
    library_ = dlopen(VELMORA_SIMULATED_PORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    out_ = reinterpret_cast<Out>(dlsym(library_, "PortOut"));
    read_ = reinterpret_cast<Read>(dlsym(library_, "PortRead"));
    change_ = reinterpret_cast<Change>(dlsym(library_, "PortChange"));
    last_error_ = reinterpret_cast<LastError>(dlsym(library_, "PortLastError"));
    ASSERT_TRUE(out_ && read_ && change_ && last_error_);
    // Every write is printed on standard error: not here, a hundred thousand times.
    saved_stderr_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }

  void TearDown() override {
    if (saved_stderr_ >= 0) {
      ::dup2(saved_stderr_, STDERR_FILENO);
      ::close(saved_stderr_);
    }
    if (library_ != nullptr) {
      dlclose(library_);
    }
    ::unsetenv("PORTIO_SIMULATED");
    fs::remove_all(folder_);
  }

  void Append(const std::string& line) { std::ofstream(file_, std::ios::app) << line << '\n'; }

  // The folder holds the port's file and nothing else (no half-made rewrite).
  void ExpectOnlyThePortsFile() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{file_.filename().string()}));
  }

  using Out = void (*)(unsigned short, unsigned char);
  using Read = unsigned char (*)(unsigned short);
  using Change = unsigned char (*)(unsigned short, unsigned char, unsigned char);
  using LastError = const char* (*)();

  fs::path folder_;
  fs::path file_;
  void* library_ = nullptr;
  Out out_ = nullptr;
  Read read_ = nullptr;
  Change change_ = nullptr;
  LastError last_error_ = nullptr;
  int saved_stderr_ = -1;
};

// 100,000 accesses of the kinds the programs make (the window's writes,
// velmoractl's changes and reads), each read against what was written: the
// file never grows past its bound, a register written once at the start
// keeps its byte through every rewrite, and a line appended by hand still
// sets the status lines.
TEST_F(SimulatedPort, AHundredThousandAccessesStayWithinTheBound) {
  Append("37A 0C");
  unsigned char data = 0;
  std::uintmax_t largest = 0;
  for (int i = 0; i < 100000; ++i) {
    switch (i % 4) {
      case 0:
        data = static_cast<unsigned char>(i / 4);
        out_(0x378, data);
        break;
      case 1:
        data = static_cast<unsigned char>((data & ~0x05) | 0x02);
        ASSERT_EQ(change_(0x378, 0x05, 0x02), data) << "access " << i;
        break;
      case 2:
        ASSERT_EQ(read_(0x378), data) << "access " << i;
        break;
      default:
        ASSERT_EQ(read_(0x379), i < 50000 ? 0 : 0x98) << "access " << i;
        if (i == 49999) {
          Append("379 98");  // ack low, as a user makes it with echo
        }
    }
    ASSERT_EQ(last_error_(), nullptr) << "access " << i << ": " << last_error_();
    largest = std::max(largest, fs::file_size(file_));
  }
  EXPECT_LE(largest, kBound);
  EXPECT_GT(largest, kBound / 2) << "the file is rewritten long before its bound";
  EXPECT_EQ(read_(0x37A), 0x0C) << "the register written once before all the others";
  EXPECT_EQ(read_(0x379), 0x98);
  EXPECT_EQ(read_(0x378), data);
  ExpectOnlyThePortsFile();
}

// A port's file that is a symbolic link stays one: the file it names is
// rewritten, and keeps its mode.
TEST_F(SimulatedPort, ALinkToTheFileStaysALink) {
  const fs::path real = folder_ / "real";
  std::ofstream(real) << "37A 0C\n";
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write);
  fs::create_symlink(real.filename(), file_);
  for (int i = 0; i < 2000; ++i) {
    out_(0x378, static_cast<unsigned char>(i));
  }
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_LE(fs::file_size(real), kBound);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write);
  EXPECT_EQ(read_(0x378), static_cast<unsigned char>(1999));
  EXPECT_EQ(read_(0x37A), 0x0C);
}

// Eight threads, each with a register of its own and a line of a shared
// one, write through many rewrites at once: each reads back every byte it
// wrote, and no change of the shared register is lost.
TEST_F(SimulatedPort, ThreadsWritingThroughRewritesLoseNoWrite) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 1500;
  std::vector<std::string> faults(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const auto own = static_cast<unsigned short>(0x300 + t);
        const auto bit = static_cast<unsigned char>(1 << t);
        for (int round = 1; round <= kRounds && faults[t].empty(); ++round) {
          const auto byte = static_cast<unsigned char>(round);
          out_(own, byte);
          if (const unsigned char got = read_(own); got != byte) {
            faults[t] = "round " + std::to_string(round) + ": wrote " + std::to_string(byte) +
                        ", read " + std::to_string(got);
          }
          change_(0x378, bit, 0);
          change_(0x378, 0, bit);
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(faults[t], "") << "thread " << t;
    EXPECT_EQ(read_(static_cast<unsigned short>(0x300 + t)), kRounds % 256) << "thread " << t;
  }
  EXPECT_EQ(read_(0x378), 0xFF) << "every thread's last change sets its line";
  EXPECT_LE(fs::file_size(file_), kBound);
  ExpectOnlyThePortsFile();
}

}  // namespace
