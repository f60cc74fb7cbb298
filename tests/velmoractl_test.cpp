// velmoractl's line model and command line, as tables: what each word means
// and the one line that each wrong word gets; and its waits.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "lines.h"
#include "port_word.h"
#include "pulse.h"
#include "support/messages.h"
#include "tool.h"

namespace {

using ctl::Command;
using ctl::DataChange;
using ctl::Register;
using ctl::Verb;

constexpr std::string_view kNoSuchLine =
    ": no such line (d0..d7, ack, busy, paperout, select, error)";

std::string NoSuchLine(std::string_view word) {
  return "\"" + std::string(word) + "\"" + std::string(kNoSuchLine);
}

TEST(VelmoractlLinesTest, UnknownNamesAreOneLine) {
  for (const char* name : {"d8", "D0", "strobe", "init", "data", "pin2", "", "ack "}) {
    const velmora::Result<const ctl::Line*> line = ctl::FindLine(name);
    ASSERT_FALSE(line) << name;
    EXPECT_EQ(line.error(), NoSuchLine(name));
  }
}

// The register bytes as a port gives them and the pins' levels they mean,
// worked out by hand from the port's pinout: data bit N is dN; status bit 3
// ERROR, 4 SELECT, 5 PAPEROUT, 6 ACK, 7 BUSY turned round; bits 0-2 no line.
struct LevelCase {
  Register reg;
  std::uint8_t byte;
  std::vector<std::pair<const char*, int>> levels;
};

TEST(VelmoractlLinesTest, LevelsOfRawRegisterBytes) {
  const std::vector<LevelCase> cases{
      {Register::Status,
       0x00,
       {{"ack", 0}, {"busy", 1}, {"paperout", 0}, {"select", 0}, {"error", 0}}},
      {Register::Status,
       0xFF,
       {{"ack", 1}, {"busy", 0}, {"paperout", 1}, {"select", 1}, {"error", 1}}},
      {Register::Status,
       0x07,
       {{"ack", 0}, {"busy", 1}, {"paperout", 0}, {"select", 0}, {"error", 0}}},
      {Register::Status,
       0x08,
       {{"ack", 0}, {"busy", 1}, {"paperout", 0}, {"select", 0}, {"error", 1}}},
      {Register::Status,
       0x10,
       {{"ack", 0}, {"busy", 1}, {"paperout", 0}, {"select", 1}, {"error", 0}}},
      {Register::Status,
       0x20,
       {{"ack", 0}, {"busy", 1}, {"paperout", 1}, {"select", 0}, {"error", 0}}},
      {Register::Status,
       0x40,
       {{"ack", 1}, {"busy", 1}, {"paperout", 0}, {"select", 0}, {"error", 0}}},
      {Register::Status,
       0x80,
       {{"ack", 0}, {"busy", 0}, {"paperout", 0}, {"select", 0}, {"error", 0}}},
      {Register::Status,
       0x7F,
       {{"ack", 1}, {"busy", 1}, {"paperout", 1}, {"select", 1}, {"error", 1}}},
      {Register::Data,
       0xA5,
       {{"d0", 1}, {"d1", 0}, {"d2", 1}, {"d3", 0}, {"d4", 0}, {"d5", 1}, {"d6", 0}, {"d7", 1}}},
      {Register::Data,
       0x5A,
       {{"d0", 0}, {"d1", 1}, {"d2", 0}, {"d3", 1}, {"d4", 1}, {"d5", 0}, {"d6", 1}, {"d7", 0}}},
  };
  for (const LevelCase& c : cases) {
    for (const auto& [name, level] : c.levels) {
      SCOPED_TRACE(std::string(name) + " in " + std::to_string(c.byte));
      const velmora::Result<const ctl::Line*> line = ctl::FindLine(name);
      ASSERT_TRUE(line) << line.error();
      EXPECT_EQ((*line)->reg, c.reg);
      EXPECT_EQ(ctl::LevelOf(**line, c.byte), level);
    }
  }
  // An idle printer's status as many show it: BUSY bit set (pin low), ACK,
  // SELECT and ERROR high, PAPEROUT low.
  const std::uint8_t idle = 0xD8;
  const std::vector<std::pair<const char*, int>> levels{
      {"ack", 1}, {"busy", 0}, {"paperout", 0}, {"select", 1}, {"error", 1}};
  for (const auto& [name, level] : levels) {
    EXPECT_EQ(ctl::LevelOf(**ctl::FindLine(name), idle), level) << name;
  }
  EXPECT_EQ(ctl::AddressOf(Register::Data, 0x378), 0x378);
  EXPECT_EQ(ctl::AddressOf(Register::Status, 0x378), 0x379);
  EXPECT_EQ(ctl::AddressOf(Register::Status, 0xDC00), 0xDC01);
}

TEST(VelmoractlLinesTest, ValueWords) {
  const std::vector<std::pair<const char*, int>> good{
      {"1", 1}, {"high", 1}, {"on", 1},  {"HIGH", 1}, {"On", 1},
      {"0", 0}, {"low", 0},  {"off", 0}, {"LOW", 0},  {"Off", 0}};
  for (const auto& [word, level] : good) {
    const velmora::Result<int> parsed = ctl::ParseLevel(word, "d0=x");
    ASSERT_TRUE(parsed) << word;
    EXPECT_EQ(*parsed, level) << word;
  }
  for (const char* word : {"2", "", "yes", "true", "01", "h", " 1", "hi"}) {
    const velmora::Result<int> parsed = ctl::ParseLevel(word, std::string("d0=") + word);
    ASSERT_FALSE(parsed) << word;
    EXPECT_EQ(parsed.error(),
              std::string("\"d0=") + word + "\": no such value (1, 0, high, low, on, off)");
  }
}

struct ChangeCase {
  std::vector<std::string_view> words;
  DataChange change;
};

TEST(VelmoractlLinesTest, SetWords) {
  const std::vector<ChangeCase> cases{
      {{"d0=1"}, {0x00, 0x01}},
      {{"d0=0"}, {0x01, 0x00}},
      {{"d7=high"}, {0x00, 0x80}},
      {{"d0=1", "d3=1"}, {0x00, 0x09}},
      {{"d2=on", "d5=off", "d6=low"}, {0x60, 0x04}},
      {{"data=0x55"}, {0xAA, 0x55}},
      {{"data=0xff"}, {0x00, 0xFF}},
      {{"data=0X0"}, {0xFF, 0x00}},
      {{"data=0"}, {0xFF, 0x00}},
      {{"data=200"}, {0x37, 0xC8}},
  };
  for (const ChangeCase& c : cases) {
    const velmora::Result<DataChange> change = ctl::ParseChanges(c.words);
    ASSERT_TRUE(change) << c.words.front() << ": " << change.error();
    EXPECT_EQ(*change, c.change) << c.words.front();
  }
}

TEST(VelmoractlLinesTest, SetWordsThatAreWrong) {
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases{
      {{}, "set: nothing to set; give LINE=VALUE, as d0=1, or data=0xNN"},
      {{"d8=1"}, NoSuchLine("d8")},
      {{"d0=1", "x=1"}, NoSuchLine("x")},
      {{"=1"}, NoSuchLine("")},
      {{"d0"}, "\"d0\": needs a value, as d0=1"},
      {{"data"}, "\"data\": needs a value, as data=0x05"},
      {{"d0=2"}, "\"d0=2\": no such value (1, 0, high, low, on, off)"},
      {{"d0="}, "\"d0=\": no such value (1, 0, high, low, on, off)"},
      {{"ack=1"}, "\"ack=1\": an input line, which cannot be set (only d0..d7 and data=0xNN)"},
      {{"busy=0"}, "\"busy=0\": an input line, which cannot be set (only d0..d7 and data=0xNN)"},
      {{"error"}, "\"error\": an input line, which cannot be set (only d0..d7 and data=0xNN)"},
      {{"data=0x100"}, "\"data=0x100\": not a byte (0x00 to 0xFF, or 0 to 255)"},
      {{"data=256"}, "\"data=256\": not a byte (0x00 to 0xFF, or 0 to 255)"},
      {{"data=0x"}, "\"data=0x\": not a byte (0x00 to 0xFF, or 0 to 255)"},
      {{"data=ff"}, "\"data=ff\": not a byte (0x00 to 0xFF, or 0 to 255)"},
      {{"data=-1"}, "\"data=-1\": not a byte (0x00 to 0xFF, or 0 to 255)"},
      {{"d0=1", "d0=0"}, "\"d0=0\": sets a line that an earlier word sets already"},
      {{"data=1", "d7=1"}, "\"d7=1\": sets a line that an earlier word sets already"},
  };
  for (const auto& [words, error] : cases) {
    const velmora::Result<DataChange> change = ctl::ParseChanges(words);
    ASSERT_FALSE(change) << error;
    EXPECT_EQ(change.error(), error);
  }
}

velmora::Result<Command> Parse(const std::vector<const char*>& args) {
  return ctl::ParseCommandLine(args);
}

std::vector<std::string_view> Names(const Command& command) {
  std::vector<std::string_view> names;
  for (const ctl::Line* line : command.lines) {
    names.push_back(line->name);
  }
  return names;
}

const std::vector<std::string_view> kAll{"d0", "d1",  "d2",   "d3",       "d4",     "d5",   "d6",
                                         "d7", "ack", "busy", "paperout", "select", "error"};

struct CommandCase {
  std::vector<const char*> args;
  Verb verb;
  std::string port = "lpt1";
  std::vector<std::string_view> lines = {};
  bool json = false;
  std::optional<unsigned> for_ms = {};
  unsigned interval_ms = 1;
  std::optional<std::uint64_t> count = {};
  DataChange change = {};
};

TEST(VelmoractlCommandLineTest, Commands) {
  const std::vector<CommandCase> cases{
      {{"get"}, Verb::Get, "lpt1", kAll},
      {{"get", "--json", "busy", "d0", "-p", "0xDC00"}, Verb::Get, "0xDC00", {"busy", "d0"}, true},
      {{"-p", "lpt2", "set", "--for=250", "d0=1", "d3=on"},
       Verb::Set,
       "lpt2",
       {},
       false,
       250u,
       1,
       {},
       {0x00, 0x09}},
      {{"watch", "--interval", "10000", "--count", "3", "--json", "ack"},
       Verb::Watch,
       "lpt1",
       {"ack"},
       true,
       {},
       10000,
       3u},
      {{"watch"}, Verb::Watch, "lpt1", kAll},
      // Every spelling of an option's value, and options after the words.
      {{"--port=/dev/parport0", "get"}, Verb::Get, "/dev/parport0", kAll},
      {{"get", "-pparport0"}, Verb::Get, "parport0", kAll},
      {{"get", "--port", "parport0"}, Verb::Get, "parport0", kAll},
      {{"get", "d1", "--port=dc00"}, Verb::Get, "dc00", {"d1"}},
      {{"get", "-p", "-x"}, Verb::Get, "-x", kAll},
      {{"set", "d0=1", "--for", "5"}, Verb::Set, "lpt1", {}, false, 5u, 1, {}, {0x00, 0x01}},
      // After --, a word is a word.
      {{"-p", "378", "--", "get", "d2"}, Verb::Get, "378", {"d2"}},
      {{"list"}, Verb::List},
      {{"--help"}, Verb::Help},
      {{"get", "d8", "-h"}, Verb::Help},
      {{"--version"}, Verb::Version},
      {{"-V"}, Verb::Version},
      {{"-v"}, Verb::Version},
      {{"list", "-v"}, Verb::Version},
  };
  for (const CommandCase& c : cases) {
    std::string shown;
    for (const char* arg : c.args) {
      shown += std::string(arg) + " ";
    }
    SCOPED_TRACE(shown);
    const auto command = Parse(c.args);
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(command->verb, c.verb);
    if (c.verb == Verb::Help || c.verb == Verb::Version) {
      continue;
    }
    EXPECT_EQ(command->port, c.port);
    EXPECT_EQ(Names(*command), c.lines);
    EXPECT_EQ(command->json, c.json);
    EXPECT_EQ(command->for_ms, c.for_ms);
    EXPECT_EQ(command->interval_ms, c.interval_ms);
    EXPECT_EQ(command->count, c.count);
    EXPECT_EQ(command->change, c.change);
  }
}

// The usage errors are the table the tests share (tests/data/messages.tsv),
// with the rules velmoractl keeps with the window.
TEST(VelmoractlCommandLineTest, UsageErrorsAreOneLineNamingTheWord) {
  const std::vector<testing_support::Message> cases = testing_support::MessagesOf("velmoractl");
  ASSERT_FALSE(cases.empty()) << "no velmoractl cases read from " << VELMORA_TEST_MESSAGES;
  for (const testing_support::Message& c : cases) {
    std::vector<const char*> args;
    for (const std::string& a : c.input) {
      args.push_back(a.c_str());
    }
    const velmora::Result<Command> command = Parse(args);
    ASSERT_FALSE(command) << c.name;
    EXPECT_EQ(command.error(), c.line) << c.name;
    EXPECT_EQ(command.error().find('\n'), std::string::npos) << c.name;
    EXPECT_EQ(command.error().find('\x1b'), std::string::npos) << c.name;
  }
}

// The -p forms. The kernel here has parport0 at 378 and parport2 at DC00;
// velmora.conf moved LPT2 to E800.
TEST(VelmoractlCommandLineTest, PortForms) {
  int asked = 0;
  const config::KernelBasesLookup kernel =
      [&asked]() -> velmora::Result<std::vector<std::uint16_t>> {
    ++asked;
    return std::vector<std::uint16_t>{0x378, 0, 0xDC00};
  };
  const config::PortKeysLookup configured = [] {
    return velmora::Result<velmora::BaseAddresses>(velmora::BaseAddresses{0x378, 0xE800, 0x3BC});
  };
  const std::vector<std::pair<const char*, std::uint16_t>> good{
      {"lpt1", 0x378},           {"lpt2", 0xE800}, {"LPT3", 0x3BC},    {"378", 0x378},
      {"0xDC00", 0xDC00},        {"dc00", 0xDC00}, {"0Xdc00", 0xDC00}, {"parport0", 0x378},
      {"/dev/parport2", 0xDC00}, {"FFFF", 0xFFFF},
  };
  for (const auto& [word, address] : good) {
    const velmora::Result<std::uint16_t> port = config::ResolvePort(word, kernel, configured);
    ASSERT_TRUE(port) << word << ": " << port.error();
    EXPECT_EQ(*port, address) << word;
  }
  const std::string kForms =
      "a port is lpt1, lpt2 or lpt3 (as the window has them), a hexadecimal address (378, "
      "0xDC00), or parportN or /dev/parportN";
  const std::vector<std::pair<const char*, std::string>> bad{
      {"lpt4", "-p \"lpt4\": no port form; " + kForms},
      {"LPT0", "-p \"LPT0\": no port form; " + kForms},
      {"lpt12", "-p \"lpt12\": no port form; " + kForms},
      {"/dev/lp0", "-p \"/dev/lp0\": no port form; " + kForms},
      {"/dev/lp\x1b", "-p \"/dev/lp\\x1b\": no port form; " + kForms},
      {"12g",
       "-p \"12g\": not a hexadecimal number; a base address is hexadecimal, 1 to FFFF, "
       "as dc00 or 0xDC00"},
      {"0",
       "-p \"0\": 0 is no port address; a base address is hexadecimal, 1 to FFFF, as dc00 "
       "or 0xDC00"},
      {"parport1",
       "-p \"parport1\": the kernel has no parport1 at an I/O address that this program can "
       "reach; it has parport0 at 378 and "
       "parport2 at DC00"},
      {"parport3",
       "-p \"parport3\": the kernel has no parport3; it has parport0 at 378 and "
       "parport2 at DC00"},
  };
  for (const auto& [word, error] : bad) {
    const velmora::Result<std::uint16_t> port = config::ResolvePort(word, kernel, configured);
    ASSERT_FALSE(port) << word;
    EXPECT_EQ(port.error(), error);
  }
  // A broken velmora.conf is named as the file's reader says, for lpt1..3 only.
  const config::PortKeysLookup broken = [] {
    return velmora::Result<velmora::BaseAddresses>(velmora::Error{"~/x.conf:2: bad"});
  };
  EXPECT_EQ(config::ResolvePort("lpt1", kernel, broken).error(), "~/x.conf:2: bad");
  EXPECT_EQ(*config::ResolvePort("378", kernel, broken), 0x378);
}

// A wait lasts to its deadline, not a moment less; an ending signal ends it,
// also one that came before the wait began, and is left for the program
// (blocked and pending) rather than taken. Both kinds of wait alike: by the
// timer, and within the timer slack.
TEST(VelmoractlWaitTest, EndsAtTheDeadlineOrAtASignal) {
  const velmora::Result<ctl::Waiter> waiter = ctl::Waiter::Make();
  ASSERT_TRUE(waiter) << waiter.error();
  using Wait = bool (ctl::Waiter::*)(const timespec&) const;
  for (const auto& [name, wait] : {std::pair<const char*, Wait>{"Until", &ctl::Waiter::Until},
                                   std::pair<const char*, Wait>{"About", &ctl::Waiter::About}}) {
    SCOPED_TRACE(name);
    const timespec deadline = ctl::Plus(ctl::Now(), 20'000'000);
    EXPECT_TRUE(((*waiter).*wait)(deadline));
    EXPECT_LE(ctl::NsUntil(deadline), 0);
    EXPECT_TRUE(((*waiter).*wait)(ctl::Now())) << "a deadline already past";
    for (const int signum : {SIGTERM, SIGINT}) {
      ASSERT_EQ(raise(signum), 0);
      EXPECT_FALSE(((*waiter).*wait)(ctl::Plus(ctl::Now(), 3600'000'000'000LL))) << signum;
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signum);
      const timespec none{};
      EXPECT_EQ(sigtimedwait(&one, nullptr, &none), signum) << "the signal stays for the program";
    }
  }
}

}  // namespace
