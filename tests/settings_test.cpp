// The base addresses from the command line and velmora.conf: the address
// syntax, which source wins, and the one line each bad value gives.
#include "settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

namespace {

using channel::BaseAddresses;

TEST(ParseBaseAddressTest, TakesHexadecimalFromOneToFFFF) {
  const struct {
    const char* text;
    unsigned address;
  } good[] = {
      {"dc00", 0xDC00},   {"DC00", 0xDC00}, {"0xdc00", 0xDC00},   {"0XDC00", 0xDC00},
      {"0xDc00", 0xDC00}, {"1", 1},         {"FFFF", 0xFFFF},     {"0xffff", 0xFFFF},
      {"378", 0x378},     {"0378", 0x378},  {"0x0000378", 0x378}, {"8000", 0x8000},
  };
  for (const auto& c : good) {
    QString why;
    EXPECT_EQ(app::ParseBaseAddress(QString::fromLatin1(c.text), &why), c.address) << c.text;
    EXPECT_EQ(why, QString()) << c.text;
  }
}

TEST(ParseBaseAddressTest, SaysWhatIsWrongWithABadAddress) {
  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {"", "empty"},
      {"0", "0 is no port address"},
      {"0x0", "0 is no port address"},
      {"0000", "0 is no port address"},
      {"10000", "above FFFF"},
      {"0x10000", "above FFFF"},
      {"FFFFFFFFFFFFFFFFFFFF", "above FFFF"},
      {"0x", "not a hexadecimal number"},
      {"x378", "not a hexadecimal number"},
      {"12g", "not a hexadecimal number"},
      {"dc00 ", "not a hexadecimal number"},
      {" dc00", "not a hexadecimal number"},
      {"dc00h", "not a hexadecimal number"},
      {"FFFFFFFFFz", "not a hexadecimal number"},  // junk wins over size
      {"+378", "not a hexadecimal number"},
      {"-1", "not a hexadecimal number"},
      {"0x-1", "not a hexadecimal number"},
      {"3 78", "not a hexadecimal number"},
      {"0x0x378", "not a hexadecimal number"},
  };
  for (const auto& c : bad) {
    QString why;
    EXPECT_EQ(app::ParseBaseAddress(QString::fromLatin1(c.text), &why), std::nullopt) << c.text;
    EXPECT_EQ(why, QString::fromLatin1(c.why)) << c.text;
  }
  // Digits of other scripts are no hexadecimal digits.
  EXPECT_EQ(app::ParseBaseAddress(QStringLiteral("\uFF13\uFF17\uFF18")), std::nullopt);
  EXPECT_EQ(app::ParseBaseAddress(QStringLiteral("\u0663\u0667\u0668")), std::nullopt);
}

const char* const kForm = "a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00";

struct Case {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  std::optional<std::string> file;     // velmora.conf's text; none: no file
  BaseAddresses addresses = channel::kDefaultBaseAddresses;
  // When set: the error line, where FILE stands for the file's path.
  std::optional<std::string> error = std::nullopt;
};

class ReadSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // A file of its own for each case: QSettings caches files by name.
  QString ConfigFile(const Case& c) {
    const QString path = dir_.filePath(QString::fromLatin1(c.name) + QStringLiteral(".conf"));
    if (c.file) {
      QFile out(path);
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(c.file->data(), static_cast<qint64>(c.file->size()));
    }
    return path;
  }

  app::Reading Read(const Case& c, const QString& file) {
    QStringList arguments{QStringLiteral("/usr/bin/velmora")};
    for (const char* a : c.arguments) {
      arguments.append(QString::fromUtf8(a));
    }
    return app::ReadSettings(arguments, file);
  }

  void Expect(const Case& c) {
    SCOPED_TRACE(c.name);
    const QString file = ConfigFile(c);
    const app::Reading reading = Read(c, file);
    if (c.error) {
      std::string expected = "velmora: " + *c.error;
      if (const auto at = expected.find("FILE"); at != std::string::npos) {
        expected.replace(at, 4, file.toStdString());
      }
      EXPECT_EQ(reading.settings, std::nullopt);
      EXPECT_EQ(reading.exitStatus, 2);
      EXPECT_EQ(reading.error.toStdString(), expected);
      EXPECT_EQ(reading.out, QString());
      EXPECT_FALSE(reading.error.contains(u'\n'));
    } else {
      ASSERT_NE(reading.settings, std::nullopt) << reading.error.toStdString();
      EXPECT_EQ(reading.settings->addresses, c.addresses);
      EXPECT_EQ(reading.error, QString());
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
      {"last option wins", {"--lpt1", "dc00", "--lpt1", "278"}, std::nullopt, {632, 632, 956}},
      {"file", {}, "[ports]\nlpt1 = 0xDC00\n", {0xDC00, 632, 956}},
      {"file, all keys",
       {},
       "[ports]\nlpt3=e800\nlpt2 = D010\nlpt1 = dc00\n",
       {0xDC00, 0xD010, 0xE800}},
      {"file quoted, with comments",
       {},
       "; ports of the PCI card\n[ports]\nlpt1 = \"dc00\" ; parport1\n",
       {0xDC00, 632, 956}},
      {"file's other sections are not ours",
       {},
       "[window]\nlpt1 = nonsense\n[ports]\nlpt2 = dc00\n",
       {888, 0xDC00, 956}},
      {"option over file",
       {"--lpt1", "e800"},
       "[ports]\nlpt1 = dc00\nlpt2 = d010\n",
       {0xE800, 0xD010, 956}},
      {"option and file side by side", {"--lpt3", "1"}, "[ports]\nlpt1=dc00\n", {0xDC00, 632, 1}},
      {"toolkit options pass",
       {"-platform", "offscreen", "--style", "fusion", "-reverse", "--lpt1", "dc00"},
       std::nullopt,
       {0xDC00, 632, 956}},
  };
  for (const Case& c : cases) {
    Expect(c);
  }
}

TEST_F(ReadSettingsTest, ABadValueAnywhereEndsWithOneLineAndStatus2) {
  const std::string form = kForm;
  const std::string keys = "unknown key; [ports] takes lpt1, lpt2 and lpt3";
  const std::string notIni =
      "FILE: not an INI file (each line is [section], key = value, or a comment after ;)";
  const std::string options = " (velmora --help lists the options)";
  const std::nullopt_t noFile = std::nullopt;
  // clang-format off
  const Case cases[] = {
      {"not hex", {"--lpt1", "12g"}, noFile, {},
       "--lpt1 \"12g\": not a hexadecimal number; " + form},
      {"zero", {"--lpt2", "0"}, noFile, {},
       "--lpt2 \"0\": 0 is no port address; " + form},
      {"above", {"--lpt3", "0x10000"}, noFile, {},
       "--lpt3 \"0x10000\": above FFFF; " + form},
      {"empty", {"--lpt1="}, noFile, {},
       "--lpt1 \"\": empty; " + form},
      {"trailing junk", {"--lpt1", "dc00,"}, noFile, {},
       "--lpt1 \"dc00,\": not a hexadecimal number; " + form},
      {"control character", {"--lpt1", "dc\n00"}, noFile, {},
       "--lpt1 \"dc\\x0a00\": not a hexadecimal number; " + form},
      {"overridden option still checked", {"--lpt1", "zz", "--lpt1", "dc00"}, noFile, {},
       "--lpt1 \"zz\": not a hexadecimal number; " + form},
      {"option first", {"--lpt1", "zz"}, "[ports]\nlpt1 = yy\n", {},
       "--lpt1 \"zz\": not a hexadecimal number; " + form},
      {"file not hex", {}, "[ports]\nlpt1 = 12g\n", {},
       "FILE: [ports] lpt1 = \"12g\": not a hexadecimal number; " + form},
      {"file zero", {}, "[ports]\nlpt2 = 0x0\n", {},
       "FILE: [ports] lpt2 = \"0x0\": 0 is no port address; " + form},
      {"file above", {}, "[ports]\nlpt3 = 12345\n", {},
       "FILE: [ports] lpt3 = \"12345\": above FFFF; " + form},
      {"file empty value", {}, "[ports]\nlpt1 =\n", {},
       "FILE: [ports] lpt1 = \"\": empty; " + form},
      {"file trailing junk", {}, "[ports]\nlpt1 = dc00 h\n", {},
       "FILE: [ports] lpt1 = \"dc00 h\": not a hexadecimal number; " + form},
      // QSettings makes a list of a value with a comma.
      {"file list", {}, "[ports]\nlpt1 = dc00, 378\n", {},
       "FILE: [ports] lpt1 = \"dc00, 378\": not one hexadecimal number; " + form},
      {"file overridden value still checked", {"--lpt1", "dc00"}, "[ports]\nlpt1 = nonsense\n", {},
       "FILE: [ports] lpt1 = \"nonsense\": not a hexadecimal number; " + form},
      {"unknown key", {}, "[ports]\nlpt4 = dc00\n", {},
       "FILE: [ports] lpt4 = \"dc00\": " + keys},
      {"keys are case-sensitive", {}, "[ports]\nLPT1 = dc00\n", {},
       "FILE: [ports] LPT1 = \"dc00\": " + keys},
      {"key in a subgroup", {}, "[ports]\nold/lpt1 = dc00\n", {},
       "FILE: [ports] old/lpt1 = \"dc00\": " + keys},
      // QSettings parses a section's lines only when it is first read.
      {"not INI in another section", {}, "lpt1 dc00\n[ports]\nlpt2 = d010\n", {}, notIni},
      {"hash comment", {}, "[ports]\n# my card\nlpt1 = dc00\n", {}, notIni},
      {"unclosed section", {}, "[ports\nlpt1 = dc00\n", {}, notIni},
      {"unknown option", {"--lpt4", "dc00"}, noFile, {},
       "Unknown option 'lpt4'." + options},
      {"missing value", {"--lpt1"}, noFile, {},
       "Missing value after '--lpt1'." + options},
      {"stray argument", {"dc00"}, noFile, {},
       "unexpected argument \"dc00\"" + options},
  };
  // clang-format on
  for (const Case& c : cases) {
    Expect(c);
  }
}

TEST_F(ReadSettingsTest, AFileThatCannotBeReadIsAnError) {
  // Root reads every file; a folder in the file's place cannot be read by anyone.
  const QString file = dir_.filePath(QStringLiteral("velmora.conf"));
  ASSERT_TRUE(QDir().mkpath(file));
  const app::Reading reading = app::ReadSettings({QStringLiteral("velmora")}, file);
  EXPECT_EQ(reading.settings, std::nullopt);
  EXPECT_EQ(reading.exitStatus, 2);
  EXPECT_TRUE(
      reading.error.startsWith(QStringLiteral("velmora: %1: cannot read the file: ").arg(file)))
      << reading.error.toStdString();
}

TEST_F(ReadSettingsTest, ReadingLeavesTheFileAndItsFolderAsTheyWere) {
  const QString file = dir_.filePath(QStringLiteral("velmora.conf"));
  const QByteArray text = "; mine\n[ports]\nlpt1=dc00\n\n[window]\nsize = 3\n";
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
  }
  ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), 0444), 0);
  const QDateTime before = QFileInfo(file).lastModified();
  const app::Reading reading = app::ReadSettings({QStringLiteral("velmora")}, file);
  ASSERT_NE(reading.settings, std::nullopt);
  EXPECT_EQ(reading.settings->addresses[0], 0xDC00);
  QFile in(file);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_EQ(in.readAll(), text);
  EXPECT_EQ(QFileInfo(file).lastModified(), before);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("velmora.conf")});
}

TEST(ReadSettingsEndsTest, HelpVersionAndListPorts) {
  const QString file = QStringLiteral("/nonexistent/velmora.conf");
  const app::Reading help =
      app::ReadSettings({QStringLiteral("/usr/bin/velmora"), QStringLiteral("--help")}, file);
  EXPECT_EQ(help.settings, std::nullopt);
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: velmora [options]\n")))
      << help.out.toStdString();
  for (const char* word : {"--lpt1 <ADDRESS>", "--lpt2 <ADDRESS>", "--lpt3 <ADDRESS>",
                           "--list-ports", "--version", "/nonexistent/velmora.conf", "[ports]"}) {
    EXPECT_TRUE(help.out.contains(QLatin1String(word))) << word;
  }
  EXPECT_FALSE(help.out.contains(QLatin1String("platform"))) << "Qt's options stay Qt's";
  // Help comes first, even before a bad value.
  EXPECT_EQ(app::ReadSettings(
                {QStringLiteral("velmora"), QStringLiteral("--lpt1=0"), QStringLiteral("-h")}, file)
                .out,
            help.out);

  const app::Reading version =
      app::ReadSettings({QStringLiteral("velmora"), QStringLiteral("--version")}, file);
  EXPECT_EQ(version.settings, std::nullopt);
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, QStringLiteral("velmora " VELMORA_VERSION "\n"));

  const app::Reading list = app::ReadSettings(
      {QStringLiteral("velmora"), QStringLiteral("--list-ports"), QStringLiteral("--lpt2=dc00")},
      file);
  ASSERT_NE(list.settings, std::nullopt);
  EXPECT_TRUE(list.settings->listPorts);
  EXPECT_EQ(list.settings->addresses, (BaseAddresses{888, 0xDC00, 956}));
  EXPECT_EQ(list.settings->configFile, file);
}

TEST(DefaultConfigFileTest, FollowsXdgConfigHome) {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/somewhere/config");
  EXPECT_EQ(app::DefaultConfigFile(), QStringLiteral("/somewhere/config/velmora/velmora.conf"));
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(app::DefaultConfigFile(),
            QDir::homePath() + QStringLiteral("/.config/velmora/velmora.conf"));
  if (!saved.isNull()) {
    qputenv("XDG_CONFIG_HOME", saved);
  }
}

}  // namespace
