// The addresses and velmora.conf as config/ reads them: the address syntax
// with the kernel's port names, the file's forms and each error with its
// line, where the files are looked up and which wins, and the programs'
// one-line messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "address.h"
#include "config_file.h"
#include "message.h"
#include "support/messages.h"
#include "support/scoped_environment.h"

namespace {

using velmora::BaseAddresses;
using velmora::kDefaultBaseAddresses;
using Bases = std::vector<std::uint16_t>;
using testing_support::ScopedEnvironment;

const std::string kForm = "a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00";

// parport0 at DC00, no parport1, parport2 at E800.
config::KernelBasesLookup FixedBases(Bases bases = {0xDC00, 0, 0xE800}) {
  return [bases] { return velmora::Result<Bases>(bases); };
}

// Fails the test when asked: an input that needs no look-up makes none.
config::KernelBasesLookup NotToBeAsked() {
  return []() -> velmora::Result<Bases> {
    ADD_FAILURE() << "the kernel's ports were asked for";
    return velmora::Error{"asked"};
  };
}

TEST(ParseAddressTest, TakesHexadecimalFromOneToFFFF) {
  const struct {
    const char* text;
    unsigned address;
  } good[] = {
      {"dc00", 0xDC00},     {"DC00", 0xDC00},
      {"0xdc00", 0xDC00},   {"0XDC00", 0xDC00},
      {"0xDc00", 0xDC00},   {"1", 1},
      {"FFFF", 0xFFFF},     {"0xffff", 0xFFFF},
      {"378", 0x378},       {"0378", 0x378},
      {"0x0000378", 0x378}, {"8000", 0x8000},
      {"6553", 0x6553},     {"0x00000000000000000001", 1},
  };
  for (const auto& c : good) {
    const velmora::Result<std::uint16_t> address = config::ParseAddress(c.text, NotToBeAsked());
    ASSERT_TRUE(address.ok()) << c.text << ": " << address.error();
    EXPECT_EQ(*address, c.address) << c.text;
  }
}

TEST(ParseAddressTest, SaysWhatIsWrongWithABadAddress) {
  const std::string not_hex = "not a hexadecimal number; " + kForm;
  const struct {
    std::string text;
    std::string why;  // after the quoted text and ": "
  } bad[] = {
      {"", "empty; " + kForm},
      {"0", "0 is no port address; " + kForm},
      {"0x0", "0 is no port address; " + kForm},
      {"0000", "0 is no port address; " + kForm},
      {"0x10000", "above FFFF; " + kForm},
      {"0XFFFFF", "above FFFF; " + kForm},
      {"FFFFFFFFFFFFFFFFFFFF", "above FFFF; " + kForm},
      {"1000a", "above FFFF; " + kForm},
      // Too large for a decimal address too: no hint.
      {"65536", "above FFFF; " + kForm},
      {"99999999999999999999", "above FFFF; " + kForm},
      {"0x", not_hex},
      {"x378", not_hex},
      {"12g", not_hex},
      {"dc00 ", not_hex},
      {" dc00", not_hex},
      {"dc00h", not_hex},
      {"FFFFFFFFFz", not_hex},  // junk wins over size
      {"+378", not_hex},
      {"-1", not_hex},
      {"0x-1", not_hex},
      {"0x+1", not_hex},
      {"3 78", not_hex},
      {"0x0x378", not_hex},
      {"dc00,", not_hex},
      {std::string("dc\0"
                   "00",
                   5),
       not_hex},
      // Digits of other scripts are no hexadecimal digits.
      {"\uFF13\uFF17\uFF18", not_hex},
      {"\u0663\u0667\u0668", not_hex},
      {"/dev/lp0", not_hex},
  };
  for (const auto& c : bad) {
    const velmora::Result<std::uint16_t> address = config::ParseAddress(c.text, NotToBeAsked());
    ASSERT_FALSE(address.ok()) << c.text;
    EXPECT_EQ(address.error(), velmora::Quoted(c.text) + ": " + c.why) << c.text;
  }
}

TEST(ParseAddressTest, ADecimalNumberAboveFFFFGetsItsHexadecimalForm) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"56320", "\"56320\": above FFFF; addresses are hexadecimal, and 56320 in decimal is DC00"},
      {"65535", "\"65535\": above FFFF; addresses are hexadecimal, and 65535 in decimal is FFFF"},
      {"10000", "\"10000\": above FFFF; addresses are hexadecimal, and 10000 in decimal is 2710"},
      {"056320",
       "\"056320\": above FFFF; addresses are hexadecimal, and 056320 in decimal is DC00"},
  };
  for (const auto& c : cases) {
    const velmora::Result<std::uint16_t> address = config::ParseAddress(c.text, NotToBeAsked());
    ASSERT_FALSE(address.ok()) << c.text;
    EXPECT_EQ(address.error(), c.error);
  }
}

TEST(ParseAddressTest, TakesTheKernelsPortNames) {
  const struct {
    const char* text;
    Bases bases;
    std::optional<unsigned> address;
    std::string error = {};
  } cases[] = {
      {"parport0", {0xDC00, 0, 0xE800}, 0xDC00},
      {"/dev/parport0", {0xDC00, 0, 0xE800}, 0xDC00},
      {"parport2", {0xDC00, 0, 0xE800}, 0xE800},
      {"/dev/parport2", {0xDC00, 0, 0xE800}, 0xE800},
      {"parport1",
       {0xDC00, 0, 0xE800},
       std::nullopt,
       "\"parport1\": the kernel has no parport1 at an I/O address that this program can reach; "
       "it has parport0 at DC00 and parport2 at E800"},
      {"parport3",
       {0xDC00, 0, 0xE800},
       std::nullopt,
       "\"parport3\": the kernel has no parport3; it has parport0 at DC00 and parport2 at E800"},
      {"/dev/parport12",
       {0x378, 0x278, 0x3BC},
       std::nullopt,
       "\"/dev/parport12\": the kernel has no parport12; it has parport0 at 378, parport1 at 278 "
       "and parport2 at 3BC"},
      {"parport99999999999999999999",
       {0x378},
       std::nullopt,
       "\"parport99999999999999999999\": the kernel has no parport99999999999999999999; it has "
       "parport0 at 378"},
      {"parport0",
       {},
       std::nullopt,
       "\"parport0\": the kernel has no parport0; it has no parallel ports (no parport driver is "
       "loaded)"},
      // A USB adapter's port has no I/O address.
      {"parport0",
       {0},
       std::nullopt,
       "\"parport0\": the kernel has no parport0 at an I/O address that this program can reach; "
       "it has none at an I/O address that this program can reach"},
  };
  for (const auto& c : cases) {
    const velmora::Result<std::uint16_t> address =
        config::ParseAddress(c.text, FixedBases(c.bases));
    if (c.address) {
      ASSERT_TRUE(address.ok()) << c.text << ": " << address.error();
      EXPECT_EQ(*address, *c.address) << c.text;
    } else {
      ASSERT_FALSE(address.ok()) << c.text;
      EXPECT_EQ(address.error(), c.error);
    }
  }
}

TEST(ParseAddressTest, APortNameInAnotherSpellingIsNoneOfTheKernels) {
  const std::string why =
      ": not a port of the kernel, which are named parport0, parport1, ... or /dev/parport0, "
      "/dev/parport1, ...";
  for (const char* text : {"parport", "/dev/parport", "parport01", "parport-1", "parport+1",
                           "parport1 ", "parportx", "parport0x1", "/dev/parport 1"}) {
    const velmora::Result<std::uint16_t> address = config::ParseAddress(text, NotToBeAsked());
    ASSERT_FALSE(address.ok()) << text;
    EXPECT_EQ(address.error(), velmora::Quoted(text) + why);
  }
}

TEST(ParseAddressTest, APortNameNeedsTheKernelsAnswer) {
  const velmora::Result<std::uint16_t> no_library = config::ParseAddress(
      "parport0", [] { return velmora::Result<Bases>(velmora::Error{"The library has none."}); });
  ASSERT_FALSE(no_library.ok());
  EXPECT_EQ(no_library.error(), "\"parport0\": The library has none.");

  const velmora::Result<std::uint16_t> no_look_up = config::ParseAddress("parport0", {});
  ASSERT_FALSE(no_look_up.ok());
  EXPECT_EQ(no_look_up.error(),
            "\"parport0\": the kernel's ports cannot be looked up here; give the hexadecimal "
            "address");
}

TEST(CachedLookupTest, AsksAtTheFirstCallOnlyAndGivesTheSameAnswer) {
  int asked = 0;
  const config::KernelBasesLookup once = config::CachedLookup([&asked] {
    ++asked;
    return velmora::Result<Bases>(Bases{0x378, static_cast<std::uint16_t>(asked)});
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(*config::ParseAddress("parport1", once), 1);
  EXPECT_EQ(*config::ParseAddress("/dev/parport1", once), 1);
  EXPECT_EQ(*config::ParseAddress("dc00", once), 0xDC00);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(static_cast<bool>(config::CachedLookup({})));
}

// One case of the file table: the file's text, and the addresses it gives
// over the defaults or the error after "velmora.conf:".
struct FileCase {
  const char* name;
  std::string text;
  BaseAddresses addresses = kDefaultBaseAddresses;
};

const FileCase kGoodFiles[] = {
    {"empty", ""},
    {"blank lines only", "\n\n  \n\t\n"},
    {"one key", "[ports]\nlpt1 = 0xDC00\n", {0xDC00, 632, 956}},
    {"all keys in any order",
     "[ports]\nlpt3=e800\nlpt2 = D010\nlpt1 = dc00\n",
     {0xDC00, 0xD010, 0xE800}},
    {"no line end at the end", "[ports]\nlpt2 = 1", {888, 1, 956}},
    {"comments of both kinds",
     "# my card\n; its ports\n[ports]\n  # the first\nlpt1 = dc00\n\t; none\n",
     {0xDC00, 632, 956}},
    {"quoted, with a comment after it",
     "; ports of the PCI card\n[ports]\nlpt1 = \"dc00\" ; parport1\nlpt2 = d010 # parport2\n",
     {0xDC00, 0xD010, 956}},
    {"byte-order mark", "\xEF\xBB\xBF[ports]\nlpt1 = dc00\n", {0xDC00, 632, 956}},
    {"byte-order mark before a comment", "\xEF\xBB\xBF# mine\n[ports]\nlpt3 = 1\n", {888, 632, 1}},
    {"Windows line ends", "[ports]\r\nlpt1 = dc00\r\nlpt2=d010\r\n", {0xDC00, 0xD010, 956}},
    {"spaces and tabs round everything", "  [ports]  \n \tlpt1\t=\t dc00 \t\n", {0xDC00, 632, 956}},
    {"spaces inside the brackets", "[ ports ]\nlpt1 = dc00\n", {0xDC00, 632, 956}},
    {"a comment after the section", "[ports] ; the only one\nlpt1 = dc00\n", {0xDC00, 632, 956}},
    {"the section twice", "[ports]\nlpt1 = dc00\n[ports]\nlpt2 = d010\n", {0xDC00, 0xD010, 956}},
    {"the kernel's names",
     "[ports]\nlpt1 = parport0\nlpt2 = /dev/parport2\n",
     {0xDC00, 0xE800, 956}},
    {"a section and nothing in it", "[ports]\n"},
    {"the section and keys in any case",
     "[Ports]\nLPT1 = dc00\n[PORTS]\nLpt2 = d010\n[ pOrTs ]\nlpT3 = 1\n",
     {0xDC00, 0xD010, 1}},
};

TEST(ReadConfigTextTest, TakesCommentsBlankLinesSpacesAndAByteOrderMark) {
  for (const FileCase& c : kGoodFiles) {
    const velmora::Result<BaseAddresses> read =
        config::ReadConfigText(c.text, "velmora.conf", kDefaultBaseAddresses, FixedBases());
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
    EXPECT_EQ(*read, c.addresses) << c.name;
  }
}

// The bad files and their lines are the table shared with the tests of the
// programs (tests/data/messages.tsv).
TEST(ReadConfigTextTest, NamesTheLineOfEachError) {
  const std::vector<testing_support::Message> bad = testing_support::MessagesOf("file");
  ASSERT_FALSE(bad.empty()) << "no file cases read from " << VELMORA_TEST_MESSAGES;
  for (const testing_support::Message& c : bad) {
    ASSERT_EQ(c.input.size(), 1u) << c.name;
    const velmora::Result<BaseAddresses> read =
        config::ReadConfigText(c.input[0], "velmora.conf", kDefaultBaseAddresses, FixedBases());
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error(), "velmora.conf:" + c.line) << c.name;
    EXPECT_EQ(read.error().find('\n'), std::string::npos) << c.name;
  }
}

TEST(ReadConfigTextTest, StartsFromTheGivenAddresses) {
  const BaseAddresses start{1, 2, 3};
  EXPECT_EQ(*config::ReadConfigText("", "f", start, NotToBeAsked()), start);
  EXPECT_EQ(*config::ReadConfigText("[ports]\nlpt2 = 20\n", "f", start, NotToBeAsked()),
            (BaseAddresses{1, 0x20, 3}));
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/velmora-config-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(ConfigFileTest, AMissingFileSetsNothing) {
  const BaseAddresses start{1, 2, 3};
  for (const std::string& path : {dir_ + "/velmora.conf", dir_ + "/no/such/folder/velmora.conf",
                                  Write("a-file", "") + "/velmora.conf"}) {
    const velmora::Result<BaseAddresses> read = config::ReadConfigFile(path, start, NotToBeAsked());
    ASSERT_TRUE(read.ok()) << path << ": " << read.error();
    EXPECT_EQ(*read, start);
  }
}

TEST_F(ConfigFileTest, ReadsTheFileAndNamesItWithTheHomeAsTilde) {
  const std::string path =
      Write("velmora.conf", "\xEF\xBB\xBF# mine\r\n[ports]\r\nlpt1 = dc00\r\n");
  EXPECT_EQ(*config::ReadConfigFile(path, kDefaultBaseAddresses, NotToBeAsked()),
            (BaseAddresses{0xDC00, 632, 956}));

  const std::string bad = Write("bad.conf", "\n\n[Port]\n");
  const std::string error = "3: [Port]: unknown section (the file has one section, [ports])";
  {
    const ScopedEnvironment home("HOME", "/nowhere");
    EXPECT_EQ(config::ReadConfigFile(bad, kDefaultBaseAddresses, {}).error(), bad + ":" + error);
  }
  const ScopedEnvironment home("HOME", dir_.c_str());
  EXPECT_EQ(config::ReadConfigFile(bad, kDefaultBaseAddresses, {}).error(), "~/bad.conf:" + error);
}

TEST_F(ConfigFileTest, AFileThatCannotBeReadIsAnError) {
  // Root reads every file; a folder in the file's place cannot be read by anyone.
  const std::string folder = dir_ + "/velmora.conf";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const ScopedEnvironment home("HOME", "/nowhere");
  EXPECT_EQ(config::ReadConfigFile(folder, kDefaultBaseAddresses, {}).error(),
            folder + ": cannot read the file: Is a directory");
  // Nor is a named pipe's "file" ever read, which would wait for a writer.
  const std::string pipe = dir_ + "/pipe.conf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_EQ(config::ReadConfigFile(pipe, kDefaultBaseAddresses, {}).error(),
            pipe + ": cannot read the file: not a regular file");
  const std::string large = Write("large.conf", std::string((1 << 20) + 1, '#'));
  EXPECT_EQ(
      config::ReadConfigFile(large, kDefaultBaseAddresses, {}).error(),
      large + ": cannot read the file: larger than 1 MiB, too large for a configuration file");
  if (geteuid() != 0) {
    const std::string locked = Write("locked.conf", "[ports]\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    EXPECT_EQ(config::ReadConfigFile(locked, kDefaultBaseAddresses, {}).error(),
              locked + ": cannot read the file: Permission denied");
  }
}

TEST(DefaultConfigFileTest, FollowsXdgConfigHome) {
  const ScopedEnvironment home("HOME", "/home/someone");
  {
    const ScopedEnvironment xdg("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(config::DefaultConfigFile(), "/somewhere/config/velmora/velmora.conf");
  }
  {
    const ScopedEnvironment xdg("XDG_CONFIG_HOME", "/somewhere/config/");
    EXPECT_EQ(config::DefaultConfigFile(), "/somewhere/config/velmora/velmora.conf");
  }
  // The XDG base directory rule: relative paths are ignored.
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    const ScopedEnvironment xdg("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(config::DefaultConfigFile(), "/home/someone/.config/velmora/velmora.conf");
  }
}

TEST(ConfigFilesTest, TheUsersFileAndThenEachOfXdgConfigDirs) {
  const ScopedEnvironment home("HOME", "/home/someone");
  const ScopedEnvironment config_home("XDG_CONFIG_HOME", nullptr);
  const std::string user = "/home/someone/.config/velmora/velmora.conf";
  const struct {
    const char* config_dirs;  // nullptr: unset
    std::vector<std::string> files;
  } cases[] = {
      {nullptr, {user, "/etc/xdg/velmora/velmora.conf"}},
      {"", {user, "/etc/xdg/velmora/velmora.conf"}},
      {"/b:/a", {user, "/b/velmora/velmora.conf", "/a/velmora/velmora.conf"}},
      {"relative:/a::./b:/c/:", {user, "/a/velmora/velmora.conf", "/c/velmora/velmora.conf"}},
      {"relative", {user}},
      {":", {user}},
      {"/a:/a/:/b:/a", {user, "/a/velmora/velmora.conf", "/b/velmora/velmora.conf"}},
      {"/home/someone/.config:/a", {user, "/a/velmora/velmora.conf"}},
      {"/", {user, "/velmora/velmora.conf"}},
  };
  for (const auto& c : cases) {
    const ScopedEnvironment config_dirs("XDG_CONFIG_DIRS", c.config_dirs);
    EXPECT_EQ(config::ConfigFiles(), c.files) << (c.config_dirs ? c.config_dirs : "unset");
  }
}

// The files as the programs look them up, in a tree that stands for the
// home folder and the machine's folders: T/home is $HOME, and T in a
// setting or a text stands for the tree's path.
struct LookupCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // path under T, text
  const char* config_home;                                 // nullptr: unset
  const char* config_dirs;
  BaseAddresses addresses = kDefaultBaseAddresses;
  std::array<std::string, 3> set_by = {};  // under T, "" for none
  std::string error = {};                  // when not ""
};

const std::string kUser = "home/.config/velmora/velmora.conf";
const std::string kUserShown = "~/.config/velmora/velmora.conf";

const LookupCase kLookups[] = {
    {"no file", {}, nullptr, "T/etc"},
    {"the user's file only",
     {{kUser, "[ports]\nlpt1 = dc00\n"}},
     nullptr,
     "T/etc",
     {0xDC00, 632, 956},
     {kUser, "", ""}},
    {"XDG_CONFIG_HOME's file instead of ~/.config's",
     {{kUser, "[ports]\nlpt1 = dc00\n"}, {"xdg/velmora/velmora.conf", "[ports]\nlpt2 = d010\n"}},
     "T/xdg",
     "T/etc",
     {888, 0xD010, 956},
     {"", "xdg/velmora/velmora.conf", ""}},
    {"a relative XDG_CONFIG_HOME is ignored",
     {{kUser, "[ports]\nlpt1 = dc00\n"}, {"xdg/velmora/velmora.conf", "[ports]\nlpt2 = d010\n"}},
     "xdg",
     "T/etc",
     {0xDC00, 632, 956},
     {kUser, "", ""}},
    {"a system file only",
     {{"etc/velmora/velmora.conf", "[ports]\nlpt2 = d010\n"}},
     nullptr,
     "T/etc",
     {888, 0xD010, 956},
     {"", "etc/velmora/velmora.conf", ""}},
    {"both, key by key",
     {{kUser, "[ports]\nlpt1 = dc00\n"},
      {"etc/velmora/velmora.conf", "[ports]\nlpt1 = e800\nlpt3 = 1\n"}},
     nullptr,
     "T/etc",
     {0xDC00, 632, 1},
     {kUser, "", "etc/velmora/velmora.conf"}},
    {"several folders, the first the most important",
     {{"a/velmora/velmora.conf", "[ports]\nlpt2 = a000\n"},
      {"b/velmora/velmora.conf", "[ports]\nlpt2 = b000\nlpt3 = b000\n"}},
     nullptr,
     "T/a:T/b",
     {888, 0xA000, 0xB000},
     {"", "a/velmora/velmora.conf", "b/velmora/velmora.conf"}},
    {"the same folders the other way round",
     {{"a/velmora/velmora.conf", "[ports]\nlpt2 = a000\n"},
      {"b/velmora/velmora.conf", "[ports]\nlpt2 = b000\nlpt3 = b000\n"}},
     nullptr,
     "T/b:T/a",
     {888, 0xB000, 0xB000},
     {"", "b/velmora/velmora.conf", "b/velmora/velmora.conf"}},
    // The test runs in T, where "rel" would be found.
    {"relative and empty folders are skipped",
     {{"rel/velmora/velmora.conf", "[ports]\nlpt1 = 1111\nlpt2 = zz\n"},
      {"a/velmora/velmora.conf", "[ports]\nlpt1 = a000\n"}},
     nullptr,
     "rel::./rel:T/a:",
     {0xA000, 632, 956},
     {"a/velmora/velmora.conf", "", ""}},
    {"a file in a folder's place sets nothing",
     {{"plain", ""}, {"a/velmora/velmora.conf", "[ports]\nlpt3 = a000\n"}},
     nullptr,
     "T/plain:T/a",
     {888, 632, 0xA000},
     {"", "", "a/velmora/velmora.conf"}},
    {"keys and sections in any case across the files",
     {{kUser, "[PORTS]\nLPT1 = dc00\n"},
      {"etc/velmora/velmora.conf", "[Ports]\nLpt1 = e800\nlPt2 = d010\n"}},
     nullptr,
     "T/etc",
     {0xDC00, 0xD010, 956},
     {kUser, "etc/velmora/velmora.conf", ""}},
    {"an error in the user's file names it",
     {{kUser, "[ports]\nlpt1 = zz\n"}, {"etc/velmora/velmora.conf", "[ports]\nlpt1 = 1\n"}},
     nullptr,
     "T/etc",
     {},
     {},
     kUserShown + ":2: [ports] lpt1 = \"zz\": not a hexadecimal number; " + kForm},
    {"an error in a system file names it, though the user's sets every key",
     {{kUser, "[ports]\nlpt1 = 1\nlpt2 = 2\nlpt3 = 3\n"},
      {"a/velmora/velmora.conf", "[ports]\nlpt1 = 4\n"},
      {"b/velmora/velmora.conf", "\n[Ports]\nLPT2 = 5\nlpt2 = 6\n"}},
     nullptr,
     "T/a:T/b",
     {},
     {},
     "T/b/velmora/velmora.conf:4: [Ports] lpt2: given twice, first on line 3"},
    {"the most important file's error comes first",
     {{"a/velmora/velmora.conf", "lpt1 = 1\n"}, {"b/velmora/velmora.conf", "[ports]\nlpt1 = zz\n"}},
     nullptr,
     "T/b:T/a",
     {},
     {},
     "T/b/velmora/velmora.conf:2: [ports] lpt1 = \"zz\": not a hexadecimal number; " + kForm},
    {"a system file that cannot be read",
     {{"a/velmora/velmora.conf/", ""}},
     nullptr,
     "T/a",
     {},
     {},
     "T/a/velmora/velmora.conf: cannot read the file: Is a directory"},
};

class ConfigLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/velmora-lookup-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    tree_ = folder;
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(tree_);
  }
  void TearDown() override {
    std::filesystem::current_path(cwd_);
    std::error_code ignored;
    std::filesystem::remove_all(tree_, ignored);
  }
  // `text` with T for the tree.
  std::string InTree(std::string text) const {
    for (auto at = text.find('T'); at != std::string::npos;
         at = text.find('T', at + tree_.size())) {
      text.replace(at, 1, tree_);
    }
    return text;
  }
  void Make(const LookupCase& c) {
    for (const auto& [path, text] : c.files) {
      const std::filesystem::path file = tree_ + "/" + path;
      std::filesystem::create_directories(path.ends_with('/') ? file : file.parent_path());
      if (!path.ends_with('/')) {
        std::ofstream(file, std::ios::binary) << text;
      }
    }
  }
  std::string tree_;
  std::filesystem::path cwd_;
};

TEST_F(ConfigLookupTest, EachKeyFromTheMostImportantFileThatSetsIt) {
  const ScopedEnvironment home("HOME", (tree_ + "/home").c_str());
  for (const LookupCase& c : kLookups) {
    SCOPED_TRACE(c.name);
    // Emptied, not removed: the test runs in it.
    for (const auto& entry : std::filesystem::directory_iterator(tree_)) {
      std::filesystem::remove_all(entry.path());
    }
    std::filesystem::create_directories(tree_ + "/home");
    Make(c);
    const std::optional<std::string> config_home =
        c.config_home ? std::optional(InTree(c.config_home)) : std::nullopt;
    const ScopedEnvironment xdg_home("XDG_CONFIG_HOME",
                                     config_home ? config_home->c_str() : nullptr);
    const ScopedEnvironment xdg_dirs("XDG_CONFIG_DIRS", InTree(c.config_dirs).c_str());
    const velmora::Result<config::Configuration> read =
        config::ReadConfigFiles(config::ConfigFiles(), kDefaultBaseAddresses, NotToBeAsked());
    // The programs' own reading gives the same.
    const velmora::Result<BaseAddresses> programs = config::ConfiguredAddresses(NotToBeAsked());
    if (!c.error.empty()) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), InTree(c.error));
      ASSERT_FALSE(programs.ok());
      EXPECT_EQ(programs.error(), read.error());
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->addresses, c.addresses);
    for (std::size_t k = 0; k < c.set_by.size(); ++k) {
      EXPECT_EQ(read->set_by[k], c.set_by[k].empty() ? "" : tree_ + "/" + c.set_by[k])
          << "lpt" << k + 1;
    }
    ASSERT_TRUE(programs.ok()) << programs.error();
    EXPECT_EQ(*programs, c.addresses);
  }
}

TEST(ShownPathTest, ShowsTheHomeAsTilde) {
  const ScopedEnvironment home("HOME", "/home/someone/");
  EXPECT_EQ(config::ShownPath("/home/someone/.config/velmora/velmora.conf"),
            "~/.config/velmora/velmora.conf");
  EXPECT_EQ(config::ShownPath("/home/someoneelse/velmora.conf"), "/home/someoneelse/velmora.conf");
  EXPECT_EQ(config::ShownPath("/home/someone"), "/home/someone");
  EXPECT_EQ(config::ShownPath("/etc/velmora\n.conf"), "/etc/velmora\\x0a.conf");
}

TEST(MessageTest, OneLineWithTheProgramsName) {
  EXPECT_EQ(velmora::ProgramLine("velmora", "--lpt1 \"zz\": bad"), "velmora: --lpt1 \"zz\": bad");
  EXPECT_EQ(velmora::ProgramLine("velmoractl", "d8: no such line"), "velmoractl: d8: no such line");
  const struct {
    std::string value;
    std::string shown;
  } cases[] = {
      {"dc00", "dc00"},
      {"a\nb\tc\x7F", "a\\x0ab\\x09c\\x7f"},
      {std::string("\0", 1), "\\x00"},
      {"Kanal \xC4\x8D \xE2\x82\xAC \xF0\x9F\x94\x8C",
       "Kanal \xC4\x8D \xE2\x82\xAC \xF0\x9F\x94\x8C"},
      {"\xC2\x9B"
       "1m",
       "\\xc2\\x9b1m"},                     // a C1 control character
      {"\xC0\xAF", "\\xc0\\xaf"},           // an overlong form
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xE2\x82", "\\xe2\\x82"},           // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmora::Escaped(c.value), c.shown);
    EXPECT_EQ(velmora::Quoted(c.value), '"' + c.shown + '"');
  }
}

}  // namespace
