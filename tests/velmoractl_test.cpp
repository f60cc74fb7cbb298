// velmoractl's line model and command line, as tables: what each word means
// and the one line that each wrong word gets; and its waits.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "lines.h"
#include "pulse.h"

namespace {

using ctl::Command;
using ctl::DataChange;
using ctl::Register;
using ctl::Verb;

constexpr std::string_view kNoSuchLine =
    ": no such line (d0..d7, ack, busy, paperout, select, error)";

struct LineCase {
  const char* name;
  int pin;
  Register reg;
  int bit;
  bool inverted;
};

TEST(VelmoractlLinesTest, NamesPinsAndRegisterBits) {
  const std::vector<LineCase> cases{
      {"d0", 2, Register::Data, 0, false},          {"d1", 3, Register::Data, 1, false},
      {"d2", 4, Register::Data, 2, false},          {"d3", 5, Register::Data, 3, false},
      {"d4", 6, Register::Data, 4, false},          {"d5", 7, Register::Data, 5, false},
      {"d6", 8, Register::Data, 6, false},          {"d7", 9, Register::Data, 7, false},
      {"ack", 10, Register::Status, 6, false},      {"busy", 11, Register::Status, 7, true},
      {"paperout", 12, Register::Status, 5, false}, {"select", 13, Register::Status, 4, false},
      {"error", 15, Register::Status, 3, false},
  };
  ASSERT_EQ(ctl::kLines.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    const velmora::Result<const ctl::Line*> line = ctl::FindLine(cases[k].name);
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(*line, &ctl::kLines[k]) << "in pin order";
    EXPECT_EQ((*line)->pin, cases[k].pin);
    EXPECT_EQ((*line)->reg, cases[k].reg);
    EXPECT_EQ((*line)->bit, cases[k].bit);
    EXPECT_EQ((*line)->inverted, cases[k].inverted);
  }
  EXPECT_EQ(ctl::AddressOf(Register::Data, 0x378), 0x378);
  EXPECT_EQ(ctl::AddressOf(Register::Status, 0x378), 0x379);
  EXPECT_EQ(ctl::AddressOf(Register::Status, 0xDC00), 0xDC01);
}

TEST(VelmoractlLinesTest, UnknownNamesAreOneLine) {
  for (const char* name : {"d8", "D0", "strobe", "init", "data", "pin2", "", "ack "}) {
    const velmora::Result<const ctl::Line*> line = ctl::FindLine(name);
    ASSERT_FALSE(line) << name;
    EXPECT_EQ(line.error(), std::string(name) + std::string(kNoSuchLine));
  }
}

// Every status bit alone high and alone low, with the others the other way:
// a line's level follows its own bit only, and BUSY's is turned round.
TEST(VelmoractlLinesTest, LevelOfEveryStatusBit) {
  for (const ctl::Line& line : ctl::kLines) {
    SCOPED_TRACE(std::string(line.name));
    const auto alone = static_cast<std::uint8_t>(1U << line.bit);
    const auto others = static_cast<std::uint8_t>(~alone);
    const int high = line.inverted ? 0 : 1;
    EXPECT_EQ(ctl::LevelOf(line, alone), high);
    EXPECT_EQ(ctl::LevelOf(line, others), 1 - high);
    EXPECT_EQ(ctl::LevelOf(line, 0x00), line.inverted ? 1 : 0);
    EXPECT_EQ(ctl::LevelOf(line, 0xFF), line.inverted ? 0 : 1);
  }
  // An idle printer's status as many show it: BUSY bit set (pin low), ACK,
  // SELECT and ERROR high, PAPEROUT low.
  const std::uint8_t idle = 0xD8;
  const std::vector<std::pair<const char*, int>> levels{
      {"ack", 1}, {"busy", 0}, {"paperout", 0}, {"select", 1}, {"error", 1}};
  for (const auto& [name, level] : levels) {
    EXPECT_EQ(ctl::LevelOf(**ctl::FindLine(name), idle), level) << name;
  }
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
              std::string("d0=") + word + ": no such value (1, 0, high, low, on, off)");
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
      {{"d8=1"}, "d8" + std::string(kNoSuchLine)},
      {{"d0=1", "x=1"}, "x" + std::string(kNoSuchLine)},
      {{"=1"}, std::string(kNoSuchLine)},
      {{"d0"}, "d0: needs a value, as d0=1"},
      {{"data"}, "data: needs a value, as data=0x05"},
      {{"d0=2"}, "d0=2: no such value (1, 0, high, low, on, off)"},
      {{"d0="}, "d0=: no such value (1, 0, high, low, on, off)"},
      {{"ack=1"}, "ack=1: an input line, which cannot be set (only d0..d7 and data=0xNN)"},
      {{"busy=0"}, "busy=0: an input line, which cannot be set (only d0..d7 and data=0xNN)"},
      {{"error"}, "error: an input line, which cannot be set (only d0..d7 and data=0xNN)"},
      {{"data=0x100"}, "data=0x100: not a byte (0x00 to 0xFF, or 0 to 255)"},
      {{"data=256"}, "data=256: not a byte (0x00 to 0xFF, or 0 to 255)"},
      {{"data=0x"}, "data=0x: not a byte (0x00 to 0xFF, or 0 to 255)"},
      {{"data=ff"}, "data=ff: not a byte (0x00 to 0xFF, or 0 to 255)"},
      {{"data=-1"}, "data=-1: not a byte (0x00 to 0xFF, or 0 to 255)"},
      {{"d0=1", "d0=0"}, "d0=0: sets a line that an earlier word sets already"},
      {{"data=1", "d7=1"}, "d7=1: sets a line that an earlier word sets already"},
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

TEST(VelmoractlCommandLineTest, Commands) {
  {
    const auto c = Parse({"get"});
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->verb, Verb::Get);
    EXPECT_EQ(c->port, "lpt1");
    EXPECT_FALSE(c->json);
    EXPECT_EQ(Names(*c), kAll);
  }
  {
    const auto c = Parse({"get", "--json", "busy", "d0", "busy", "-p", "0xDC00"});
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->json);
    EXPECT_EQ(c->port, "0xDC00");
    EXPECT_EQ(Names(*c), (std::vector<std::string_view>{"busy", "d0", "busy"}));
  }
  {
    const auto c = Parse({"-p", "lpt2", "set", "--for=250", "d0=1", "d3=on"});
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->verb, Verb::Set);
    EXPECT_EQ(c->port, "lpt2");
    EXPECT_EQ(c->for_ms, 250u);
    EXPECT_EQ(c->change, (DataChange{0x00, 0x09}));
  }
  {
    const auto c = Parse({"watch", "--interval", "10000", "--count", "3", "--json", "ack"});
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->verb, Verb::Watch);
    EXPECT_EQ(c->interval_ms, 10000u);
    EXPECT_EQ(c->count, 3u);
    EXPECT_TRUE(c->json);
    EXPECT_EQ(Names(*c), (std::vector<std::string_view>{"ack"}));
  }
  {
    const auto c = Parse({"watch"});
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->interval_ms, 1u);
    EXPECT_FALSE(c->count);
    EXPECT_EQ(Names(*c), kAll);
  }
  for (const std::vector<const char*>& args :
       {std::vector<const char*>{"--port=/dev/parport0", "get"},
        {"get", "-pparport0"},
        {"get", "--port", "parport0"}}) {
    const auto c = Parse(args);
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->port == "/dev/parport0" || c->port == "parport0") << c->port;
  }
  EXPECT_EQ(Parse({"list"})->verb, Verb::List);
  EXPECT_EQ(Parse({"--help"})->verb, Verb::Help);
  EXPECT_EQ(Parse({"get", "d8", "-h"})->verb, Verb::Help);
  EXPECT_EQ(Parse({"--version"})->verb, Verb::Version);
  EXPECT_EQ(Parse({"-V"})->verb, Verb::Version);
  // After --, a word is a word: here a line name that does not exist.
  EXPECT_EQ(Parse({"get", "--", "--json"}).error(), "--json" + std::string(kNoSuchLine));
}

TEST(VelmoractlCommandLineTest, UsageErrorsAreOneLineNamingTheWord) {
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases{
      {{}, "no command given (get, set, watch, list); velmoractl --help shows how"},
      {{"-p", "378"}, "no command given (get, set, watch, list); velmoractl --help shows how"},
      {{"gte"}, "gte: no such command (get, set, watch, list)"},
      {{"get", "d8"}, "d8" + std::string(kNoSuchLine)},
      {{"get", "d0", "d0=1"}, "d0=1" + std::string(kNoSuchLine)},
      {{"watch", "strobe"}, "strobe" + std::string(kNoSuchLine)},
      {{"set", "d8=1"}, "d8" + std::string(kNoSuchLine)},
      {{"set"}, "set: nothing to set; give LINE=VALUE, as d0=1, or data=0xNN"},
      {{"set", "ack=1"}, "ack=1: an input line, which cannot be set (only d0..d7 and data=0xNN)"},
      {{"get", "--frob"}, "--frob: no such option (velmoractl --help lists them)"},
      {{"get", "-x"}, "-x: no such option (velmoractl --help lists them)"},
      {{"get", "-p"}, "-p: needs a value"},
      {{"set", "d0=1", "--for"}, "--for: needs a value"},
      {{"get", "--json=1"}, "--json=1: takes no value"},
      {{"get", "--for", "5"}, "--for: not an option of get"},
      {{"set", "--json", "d0=1"}, "--json: not an option of set"},
      {{"set", "--count", "1", "d0=1"}, "--count: not an option of set"},
      {{"watch", "--for", "5"}, "--for: not an option of watch"},
      {{"list", "-p", "378"}, "-p: not an option of list"},
      {{"list", "lpt1"}, "lpt1: list takes no words"},
      {{"set", "--for", "0", "d0=1"}, "--for 0: out of range (1 to 3600000 milliseconds)"},
      {{"set", "--for", "1s", "d0=1"}, "--for 1s: not a whole number (1 to 3600000 milliseconds)"},
      {{"set", "--for", "-5", "d0=1"}, "--for -5: not a whole number (1 to 3600000 milliseconds)"},
      {{"watch", "--interval", "0"}, "--interval 0: out of range (1 to 10000 milliseconds)"},
      {{"watch", "--interval", "10001"},
       "--interval 10001: out of range (1 to 10000 milliseconds)"},
      {{"watch", "--interval="}, "--interval : not a whole number (1 to 10000 milliseconds)"},
      {{"watch", "--count", "0"}, "--count 0: out of range (1 to 1000000000 changes)"},
      {{"watch", "--count", "99999999999999999999999"},
       "--count 99999999999999999999999: out of range (1 to 1000000000 changes)"},
  };
  for (const auto& [args, error] : cases) {
    const velmora::Result<Command> command = Parse(args);
    ASSERT_FALSE(command) << error;
    EXPECT_EQ(command.error(), error);
    EXPECT_EQ(command.error().find('\n'), std::string::npos);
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
  const ctl::ConfiguredAddresses configured = [] {
    return velmora::Result<channel::BaseAddresses>(channel::BaseAddresses{0x378, 0xE800, 0x3BC});
  };
  const std::vector<std::pair<const char*, std::uint16_t>> good{
      {"lpt1", 0x378},           {"lpt2", 0xE800}, {"LPT3", 0x3BC},    {"378", 0x378},
      {"0xDC00", 0xDC00},        {"dc00", 0xDC00}, {"0Xdc00", 0xDC00}, {"parport0", 0x378},
      {"/dev/parport2", 0xDC00}, {"FFFF", 0xFFFF},
  };
  for (const auto& [word, address] : good) {
    const velmora::Result<std::uint16_t> port = ctl::ResolvePort(word, kernel, configured);
    ASSERT_TRUE(port) << word << ": " << port.error();
    EXPECT_EQ(*port, address) << word;
  }
  const std::vector<std::pair<const char*, std::string>> bad{
      {"lpt4",
       "-p \"lpt4\": not a hexadecimal number; a base address is hexadecimal, 1 to FFFF, "
       "as dc00 or 0xDC00"},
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
    const velmora::Result<std::uint16_t> port = ctl::ResolvePort(word, kernel, configured);
    ASSERT_FALSE(port) << word;
    EXPECT_EQ(port.error(), error);
  }
  // A broken velmora.conf is named as the file's reader says, for lpt1..3 only.
  const ctl::ConfiguredAddresses broken = [] {
    return velmora::Result<channel::BaseAddresses>(velmora::Error{"~/x.conf:2: bad"});
  };
  EXPECT_EQ(ctl::ResolvePort("lpt1", kernel, broken).error(), "~/x.conf:2: bad");
  EXPECT_EQ(*ctl::ResolvePort("378", kernel, broken), 0x378);
}

// A wait lasts to its deadline, not a moment less; an ending signal ends it,
// also one that came before the wait began, and is left for the program
// (blocked and pending) rather than taken.
TEST(VelmoractlWaitTest, EndsAtTheDeadlineOrAtASignal) {
  const velmora::Result<ctl::Waiter> waiter = ctl::Waiter::Make();
  ASSERT_TRUE(waiter) << waiter.error();
  const timespec deadline = ctl::Plus(ctl::Now(), 20'000'000);
  EXPECT_TRUE(waiter->Until(deadline));
  EXPECT_LE(ctl::NsUntil(deadline), 0);
  EXPECT_TRUE(waiter->Until(ctl::Now())) << "a deadline already past";
  for (const int signum : {SIGTERM, SIGINT}) {
    ASSERT_EQ(raise(signum), 0);
    EXPECT_FALSE(waiter->Until(ctl::Plus(ctl::Now(), 3600'000'000'000LL))) << signum;
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signum);
    const timespec none{};
    EXPECT_EQ(sigtimedwait(&one, nullptr, &none), signum) << "the signal stays for the program";
  }
}

}  // namespace
