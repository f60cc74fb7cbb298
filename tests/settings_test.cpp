// The base addresses from the command line and velmora.conf: which source
// wins, the options' own rules, and the one line each bad value gives.
#include "settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/messages.h"
#include "version.h"

namespace {

using velmora::BaseAddresses;
using Bases = std::vector<std::uint16_t>;

const char* const kForm = "a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00";

// parport0 at DC00, no parport1, parport2 at E800.
velmora::Result<Bases> TestBases() {
  return Bases{0xDC00, 0, 0xE800};
}

struct Case {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  std::optional<std::string> file;     // velmora.conf's text; none: no file
  BaseAddresses addresses = velmora::kDefaultBaseAddresses;
  // When set: the error line, where FILE stands for the file's path.
  std::optional<std::string> error = std::nullopt;
};

velmora::Result<app::Settings> Read(const std::vector<QString>& arguments, const QString& file,
                                    const config::KernelBasesLookup& kernel_bases = TestBases) {
  QStringList list{QStringLiteral("/usr/bin/velmora")};
  for (const QString& a : arguments) {
    list.append(a);
  }
  return app::ReadSettings(list, {file.toStdString()}, kernel_bases);
}

class ReadSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString ConfigFile(const Case& c) {
    const QString path = dir_.filePath(QString::fromLatin1(c.name) + QStringLiteral(".conf"));
    if (c.file) {
      QFile out(path);
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(c.file->data(), static_cast<qint64>(c.file->size()));
    }
    return path;
  }

  void Expect(const Case& c) {
    SCOPED_TRACE(c.name);
    const QString file = ConfigFile(c);
    std::vector<QString> arguments;
    for (const char* a : c.arguments) {
      arguments.push_back(QString::fromUtf8(a));
    }
    const velmora::Result<app::Settings> settings = Read(arguments, file);
    if (c.error) {
      std::string expected = *c.error;
      if (const auto at = expected.find("FILE"); at != std::string::npos) {
        expected.replace(at, 4, file.toStdString());
      }
      ASSERT_FALSE(settings.ok());
      EXPECT_EQ(settings.error(), expected);
      EXPECT_EQ(settings.error().find('\n'), std::string::npos);
    } else {
      ASSERT_TRUE(settings.ok()) << settings.error();
      EXPECT_EQ(settings->addresses, c.addresses);
      EXPECT_EQ(settings->answer, std::nullopt);
    }
  }

  QTemporaryDir dir_;
};

TEST_F(ReadSettingsTest, OptionsWinOverTheFileAndTheFileOverTheDefaults) {
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"empty file", {}, ""},
      {"option", {"--lpt1", "dc00"}, std::nullopt, {0xDC00, 632, 956}},
      {"option with =", {"--lpt2=0xFFFF"}, std::nullopt, {888, 0xFFFF, 956}},
      {"single dash", {"-lpt3", "E800"}, std::nullopt, {888, 632, 0xE800}},
      {"all options",
       {"--lpt1", "dc00", "--lpt2", "d010", "--lpt3", "e800"},
       std::nullopt,
       {0xDC00, 0xD010, 0xE800}},
      {"kernel's names",
       {"--lpt1", "parport2", "--lpt3=/dev/parport0"},
       std::nullopt,
       {0xE800, 632, 0xDC00}},
      {"file", {}, "[ports]\nlpt1 = 0xDC00\n", {0xDC00, 632, 956}},
      {"file, all keys",
       {},
       "[ports]\nlpt3=e800\nlpt2 = D010\nlpt1 = dc00\n",
       {0xDC00, 0xD010, 0xE800}},
      {"file quoted, with comments",
       {},
       "; ports of the PCI card\n[ports]\nlpt1 = \"dc00\" ; parport1\n",
       {0xDC00, 632, 956}},
      {"hash comment", {}, "[ports]\n# my card\nlpt1 = dc00\n", {0xDC00, 632, 956}},
      {"byte-order mark", {}, "\xEF\xBB\xBF[ports]\nlpt1 = dc00\n", {0xDC00, 632, 956}},
      {"file with the kernel's names",
       {},
       "[ports]\nlpt1 = /dev/parport2\nlpt2 = parport0\n",
       {0xE800, 0xDC00, 956}},
      {"option over file",
       {"--lpt1", "e800"},
       "[ports]\nlpt1 = dc00\nlpt2 = d010\n",
       {0xE800, 0xD010, 956}},
      {"option and file side by side", {"--lpt3", "1"}, "[ports]\nlpt1=dc00\n", {0xDC00, 632, 1}},
      {"toolkit options pass",
       {"-platform", "offscreen", "--style", "fusion", "-reverse", "--lpt1", "dc00"},
       std::nullopt,
       {0xDC00, 632, 956}},
      {"toolkit options twice are the toolkit's",
       {"-style", "fusion", "-style", "windows"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    Expect(c);
  }
}

// Each bad command line of the table the tests share gives its line, as
// the built velmora does.
TEST_F(ReadSettingsTest, EachBadCommandLineEndsWithItsLine) {
  const std::vector<testing_support::Message> bad = testing_support::MessagesOf("velmora");
  ASSERT_FALSE(bad.empty()) << "no velmora cases read from " << VELMORA_TEST_MESSAGES;
  for (const testing_support::Message& m : bad) {
    std::vector<const char*> arguments;
    for (const std::string& a : m.input) {
      arguments.push_back(a.c_str());
    }
    Expect({m.name.c_str(), arguments, std::nullopt, {}, m.line});
  }
}

// The command lines and files that are bad on their own are the table's
// (above, below); here a bad option and a file together.
TEST_F(ReadSettingsTest, ABadValueAnywhereEndsWithOneLine) {
  const std::string form = kForm;
  // clang-format off
  const Case cases[] = {
      {"option first", {"--lpt1", "zz"}, "[ports]\nlpt1 = yy\n", {},
       "--lpt1 \"zz\": not a hexadecimal number; " + form},
      {"file overridden value still checked", {"--lpt1", "dc00"}, "[ports]\nlpt1 = nonsense\n", {},
       "FILE:2: [ports] lpt1 = \"nonsense\": not a hexadecimal number; " + form},
  };
  // clang-format on
  for (const Case& c : cases) {
    Expect(c);
  }
}

// Each bad velmora.conf of the table the tests share gives the same line
// here as from the file's reader, after the file's path.
TEST_F(ReadSettingsTest, EachBadFileEndsWithItsLine) {
  const std::vector<testing_support::Message> bad = testing_support::MessagesOf("file");
  ASSERT_FALSE(bad.empty()) << "no file cases read from " << VELMORA_TEST_MESSAGES;
  for (const testing_support::Message& m : bad) {
    ASSERT_EQ(m.input.size(), 1u) << m.name;
    Expect({m.name.c_str(), {}, m.input[0], {}, "FILE:" + m.line});
  }
}

TEST_F(ReadSettingsTest, TheKernelsPortsAreAskedForOnlyForAPortName) {
  int asked = 0;
  const config::KernelBasesLookup counting = config::CachedLookup([&asked] {
    ++asked;
    return TestBases();
  });
  const QString file = dir_.filePath(QStringLiteral("velmora.conf"));
  ASSERT_TRUE(Read({QStringLiteral("--lpt1=dc00")}, file, counting).ok());
  EXPECT_EQ(asked, 0);
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[ports]\nlpt2 = parport0\n");
  }
  const velmora::Result<app::Settings> settings =
      Read({QStringLiteral("--lpt1=parport2")}, file, counting);
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings->addresses, (BaseAddresses{0xE800, 0xDC00, 956}));
  EXPECT_EQ(asked, 1);
}

// The kernel's ports as the fixture library says them, through the loader
// as the program asks for them.
TEST_F(ReadSettingsTest, APortNameThroughAPortLibrarysPortBases) {
  channel::PortOutput port(VELMORA_FIXTURES "/kernel_bases/libportio.so");
  const config::KernelBasesLookup bases = [&port] { return port.LookUpKernelBases(); };
  const QString none = dir_.filePath(QStringLiteral("none.conf"));
  const velmora::Result<app::Settings> settings =
      Read({QStringLiteral("--lpt1"), QStringLiteral("parport0"), QStringLiteral("--lpt2"),
            QStringLiteral("/dev/parport2")},
           none, bases);
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings->addresses, (BaseAddresses{0xDC00, 0xE800, 956}));
  const velmora::Result<app::Settings> lacking =
      Read({QStringLiteral("--lpt3=parport1")}, none, bases);
  ASSERT_FALSE(lacking.ok());
  EXPECT_EQ(lacking.error(),
            "--lpt3 \"parport1\": the kernel has no parport1 at an I/O address that this program "
            "can reach; it has parport0 at DC00 and parport2 at E800");

  // A library without PortBases says so.
  channel::PortOutput bare(VELMORA_FIXTURES "/bare/libportio.so");
  const velmora::Result<app::Settings> no_bases =
      Read({QStringLiteral("--lpt1=parport0")}, none, [&bare] { return bare.LookUpKernelBases(); });
  ASSERT_FALSE(no_bases.ok());
  EXPECT_EQ(no_bases.error(), "--lpt1 \"parport0\": The port library " VELMORA_FIXTURES
                              "/bare/libportio.so has no routine PortBases, so it cannot say at "
                              "which addresses the kernel's parallel ports are.");
}

TEST_F(ReadSettingsTest, AFileThatCannotBeReadIsAnError) {
  // Root reads every file; a folder in the file's place cannot be read by anyone.
  const QString file = dir_.filePath(QStringLiteral("velmora.conf"));
  ASSERT_TRUE(QDir().mkpath(file));
  const velmora::Result<app::Settings> settings = Read({}, file);
  ASSERT_FALSE(settings.ok());
  EXPECT_TRUE(settings.error().starts_with(file.toStdString() + ": cannot read the file: "))
      << settings.error();
}

TEST_F(ReadSettingsTest, ReadingLeavesTheFileAndItsFolderAsTheyWere) {
  const QString file = dir_.filePath(QStringLiteral("velmora.conf"));
  const QByteArray text = "; mine\n[ports]\nlpt1=dc00\n\n# and more\n";
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
  }
  ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), 0444), 0);
  const QDateTime before = QFileInfo(file).lastModified();
  const velmora::Result<app::Settings> settings = Read({}, file);
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings->addresses[0], 0xDC00);
  QFile in(file);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_EQ(in.readAll(), text);
  EXPECT_EQ(QFileInfo(file).lastModified(), before);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("velmora.conf")});
}

// The user's file and a system one, as config::ConfigFiles() names them:
// each radio's address from the first file that sets it, and for the
// failure's tooltip that file, or the user's where none did.
TEST_F(ReadSettingsTest, TheUsersFileWinsKeyByKeyAndEachRadioKnowsItsFile) {
  const std::string user = dir_.filePath(QStringLiteral("user.conf")).toStdString();
  const std::string system = dir_.filePath(QStringLiteral("system.conf")).toStdString();
  const auto write = [](const std::string& path, const char* text) {
    QFile out(QString::fromStdString(path));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
  };
  write(user, "[ports]\nlpt1 = dc00\n");
  write(system, "[Ports]\nLPT1 = e800\nLpt2 = d010\n");
  const QStringList program{QStringLiteral("velmora")};
  const velmora::Result<app::Settings> both = app::ReadSettings(program, {user, system}, TestBases);
  ASSERT_TRUE(both.ok()) << both.error();
  EXPECT_EQ(both->addresses, (BaseAddresses{0xDC00, 0xD010, 956}));
  EXPECT_EQ(both->config_file_of, (std::array<std::string, 3>{user, system, user}));

  const velmora::Result<app::Settings> option = app::ReadSettings(
      program + QStringList{QStringLiteral("--lpt2=1")}, {user, system}, TestBases);
  ASSERT_TRUE(option.ok()) << option.error();
  EXPECT_EQ(option->addresses, (BaseAddresses{0xDC00, 1, 956}));

  const velmora::Result<app::Settings> help =
      app::ReadSettings(program + QStringList{QStringLiteral("-h")}, {user, system}, TestBases);
  ASSERT_TRUE(help.ok()) << help.error();
  EXPECT_NE(help->answer->find("stand in " + user + ","), std::string::npos) << *help->answer;
  EXPECT_NE(help->answer->find("for every user in\n" + system + ";"), std::string::npos)
      << *help->answer;

  // The system's file is checked as strictly, even under an option.
  write(system, "[ports]\nlpt2 = zz\n");
  const velmora::Result<app::Settings> bad = app::ReadSettings(
      program + QStringList{QStringLiteral("--lpt2=1")}, {user, system}, TestBases);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), system + ":2: [ports] lpt2 = \"zz\": not a hexadecimal number; " + kForm);
}

TEST(ReadSettingsEndsTest, HelpVersionListPortsAndKeepLines) {
  const QString file = QStringLiteral("/nonexistent/velmora.conf");
  const velmora::Result<app::Settings> help = Read({QStringLiteral("--help")}, file);
  ASSERT_TRUE(help.ok()) << help.error();
  ASSERT_TRUE(help->answer.has_value());
  const std::string& text = *help->answer;
  EXPECT_TRUE(text.starts_with("Usage: velmora [options]\n")) << text;
  for (const char* word :
       {"--lpt1 <ADDRESS>", "--lpt2 <ADDRESS>", "--lpt3 <ADDRESS>", "--list-ports", "--keep-lines",
        "--version", "/nonexistent/velmora.conf", "[ports]", "parport0"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  // Each address option names its default, from the same table as the window.
  for (const char* line : {"Base address of the port LPT1 (default 378).",
                           "Base address of the port LPT2 (default 278).",
                           "Base address of the port LPT3 (default 3BC)."}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("platform"), std::string::npos) << "Qt's options stay Qt's";
  // Help comes first, even before a bad or repeated value.
  for (const auto& arguments :
       {std::vector<QString>{QStringLiteral("--lpt1=0"), QStringLiteral("-h")},
        std::vector<QString>{QStringLiteral("--lpt1=1"), QStringLiteral("--lpt1=1"),
                             QStringLiteral("-h")}}) {
    const velmora::Result<app::Settings> first = Read(arguments, file);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->answer, help->answer);
  }

  // Both spellings of the version, as velmoractl has them too.
  for (const QString& spelling : {QStringLiteral("--version"), QStringLiteral("-v")}) {
    const velmora::Result<app::Settings> version = Read({spelling}, file);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version->answer, "velmora " VELMORA_VERSION "\n") << spelling.toStdString();
  }

  const velmora::Result<app::Settings> list =
      Read({QStringLiteral("--list-ports"), QStringLiteral("--lpt2=dc00")}, file);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_TRUE(list->list_ports);
  EXPECT_FALSE(list->keep_lines);
  EXPECT_EQ(list->answer, std::nullopt);
  EXPECT_EQ(list->addresses, (BaseAddresses{888, 0xDC00, 956}));
  EXPECT_EQ(list->config_files, std::vector{file.toStdString()});
  EXPECT_EQ(list->config_file_of, (std::array<std::string, 3>{
                                      file.toStdString(), file.toStdString(), file.toStdString()}));

  const velmora::Result<app::Settings> keep = Read({QStringLiteral("--keep-lines")}, file);
  ASSERT_TRUE(keep.ok()) << keep.error();
  EXPECT_TRUE(keep->keep_lines);
  EXPECT_FALSE(keep->list_ports);
  const velmora::Result<app::Settings> plain = Read({}, file);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_FALSE(plain->keep_lines);
}

}  // namespace
