#include "settings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace app {
namespace {

constexpr std::array<const char*, 3> kKeys{"lpt1", "lpt2", "lpt3"};

constexpr QLatin1String kAddressForm("a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00");

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') {
    return u - u'0';
  }
  if (u >= u'a' && u <= u'f') {
    return u - u'a' + 10;
  }
  if (u >= u'A' && u <= u'F') {
    return u - u'A' + 10;
  }
  return -1;
}

Reading Stop(int status, QString error) {
  Reading reading;
  reading.exitStatus = status;
  reading.error = QStringLiteral("velmora: ") + error;
  return reading;
}

// A value as the error line shows it: control characters would break the
// one line, so they show as \xNN.
QString Shown(const QString& value) {
  QString shown;
  for (const QChar c : value) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    } else {
      shown += c;
    }
  }
  return shown;
}

// `source` names where `value` came from, as the error line shows it.
std::optional<QString> TakeAddress(const QString& source, const QString& value,
                                   std::uint16_t& address) {
  QString why;
  const auto parsed = ParseBaseAddress(value, &why);
  if (!parsed) {
    return QStringLiteral("%1 \"%2\": %3; %4").arg(source, Shown(value), why, kAddressForm);
  }
  address = *parsed;
  return std::nullopt;
}

// QSettings reads "378, 278" as a list of two strings, and "@ByteArray(..)"
// and the like as other types; none of them is one address.
QString AsWritten(const QVariant& value) {
  if (value.typeId() == QMetaType::QStringList) {
    return value.toStringList().join(QStringLiteral(", "));
  }
  return value.toString();
}

// The [ports] section of `file` into `addresses`; the error line's text if
// the file cannot be read or holds a bad value.
std::optional<QString> ReadConfigFile(const QString& file, channel::BaseAddresses& addresses) {
  // Only a file that is not there sets nothing; one the user may not even
  // look at is an error like one he may not read.
  std::error_code looked;
  const auto found = std::filesystem::status(QFile::encodeName(file).constData(), looked);
  if (found.type() == std::filesystem::file_type::not_found) {
    return std::nullopt;
  }
  if (looked) {
    return QStringLiteral("%1: cannot read the file: %2")
        .arg(file, QString::fromLocal8Bit(looked.message().c_str()));
  }
  // Read only: QSettings writes a file back only when a value was set.
  QSettings ini(file, QSettings::IniFormat);
  // QSettings parses a section's lines only when it is first looked at, and
  // knows the file's status only then: look at every section.
  ini.allKeys();
  if (ini.status() == QSettings::AccessError) {
    QFile probe(file);
    const QString reason =
        probe.open(QIODevice::ReadOnly) ? QStringLiteral("not readable") : probe.errorString();
    return QStringLiteral("%1: cannot read the file: %2").arg(file, reason);
  }
  if (ini.status() == QSettings::FormatError) {
    return QStringLiteral(
               "%1: not an INI file (each line is [section], key = value, or a comment after ;)")
        .arg(file);
  }
  ini.beginGroup(QStringLiteral("ports"));
  // Keys are case-sensitive here; allKeys also lists "a/b", which childKeys
  // would hide as a group.
  for (const QString& key : ini.allKeys()) {
    const QVariant value = ini.value(key);
    const QString source = QStringLiteral("%1: [ports] %2 =").arg(file, key);
    std::size_t index = 0;
    while (index < kKeys.size() && key != QLatin1String(kKeys[index])) {
      ++index;
    }
    if (index == kKeys.size()) {
      return QStringLiteral("%1 \"%2\": unknown key; [ports] takes lpt1, lpt2 and lpt3")
          .arg(source, Shown(AsWritten(value)));
    }
    if (value.typeId() != QMetaType::QString) {
      return QStringLiteral("%1 \"%2\": not one hexadecimal number; %3")
          .arg(source, Shown(AsWritten(value)), kAddressForm);
    }
    if (auto error = TakeAddress(source, value.toString(), addresses[index])) {
      return error;
    }
  }
  return std::nullopt;
}

QString HelpText(QCommandLineParser& parser, const QStringList& arguments) {
  // Without an application object Qt cannot name the program in the usage line.
  QString text = parser.helpText();
  const QString program =
      arguments.isEmpty() ? QStringLiteral("velmora") : QFileInfo(arguments.first()).fileName();
  text.replace(0, text.indexOf(u'\n'), QStringLiteral("Usage: %1 [options]").arg(program));
  return text;
}

// Options that QApplication takes from the same command line once the
// window is made. They are accepted here and left to it.
void AcceptToolkitOptions(QCommandLineParser& parser) {
  for (const char* name :
       {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
        "qwindowgeometry", "geometry", "qwindowicon", "icon", "qwindowtitle", "title", "display",
        "name", "visual", "style", "stylesheet", "session"}) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

int ListPorts(const Settings& settings) {
  channel::PortOutput port("libportio.so", settings.addresses);
  if (const velmora::Status loaded = port.Load(); !loaded) {
    std::fprintf(stderr, "velmora: %s\n", loaded.error().c_str());
    return 1;
  }
  // A library without a report says so, as its answer.
  const velmora::Result<std::string> report = port.Report(settings.addresses);
  const std::string& text = report ? *report : report.error();
  std::fputs(text.c_str(), stdout);
  if (text.empty() || text.back() != '\n') {
    std::fputc('\n', stdout);
  }
  return 0;
}

}  // namespace

std::optional<std::uint16_t> ParseBaseAddress(const QString& text, QString* why) {
  const auto fail = [why](const char* reason) -> std::optional<std::uint16_t> {
    if (why != nullptr) {
      *why = QString::fromLatin1(reason);
    }
    return std::nullopt;
  };
  if (text.isEmpty()) {
    return fail("empty");
  }
  QStringView digits(text);
  if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
    digits = digits.mid(2);
  }
  if (digits.isEmpty()) {
    return fail("not a hexadecimal number");
  }
  unsigned value = 0;
  bool above = false;
  for (const QChar c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) {
      return fail("not a hexadecimal number");
    }
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 0xFFFF) {
      above = true;
      value = 0x10000;  // stays above while the rest is checked for junk
    }
  }
  if (above) {
    return fail("above FFFF");
  }
  if (value == 0) {
    return fail("0 is no port address");
  }
  return static_cast<std::uint16_t>(value);
}

QString DefaultConfigFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/velmora/velmora.conf");
}

Reading ReadSettings(const QStringList& arguments, const QString& configFile) {
  QCommandLineParser parser;
  // Qt's own options are single-dash words (-platform); so may ours be.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      QStringLiteral("Switches the data lines of a PC parallel port from a window.\n"
                     "ADDRESS is hexadecimal, 1 to FFFF, with or without 0x (dc00, 0xDC00).\n"
                     "The same addresses may stand in %1,\n"
                     "section [ports], keys lpt1, lpt2 and lpt3; an option wins over the file.")
          .arg(configFile));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Shows this help and ends."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Shows the version and ends."));
  const std::array<QCommandLineOption, 3> lpt{
      QCommandLineOption(QStringLiteral("lpt1"),
                         QStringLiteral("Base address of the port LPT1 (default 378)."),
                         QStringLiteral("ADDRESS")),
      QCommandLineOption(QStringLiteral("lpt2"),
                         QStringLiteral("Base address of the port LPT2 (default 278)."),
                         QStringLiteral("ADDRESS")),
      QCommandLineOption(QStringLiteral("lpt3"),
                         QStringLiteral("Base address of the port LPT3 (default 3BC)."),
                         QStringLiteral("ADDRESS")),
  };
  const QCommandLineOption listPorts(
      QStringLiteral("list-ports"),
      QStringLiteral("Prints the port library's report on the machine's parallel ports and on "
                     "the three addresses, and ends. Opens no window and writes nothing."));
  parser.addOptions({help, version, lpt[0], lpt[1], lpt[2], listPorts});
  AcceptToolkitOptions(parser);

  if (!parser.parse(arguments)) {
    return Stop(2, parser.errorText() + QStringLiteral(" (velmora --help lists the options)"));
  }
  if (parser.isSet(help)) {
    Reading reading;
    reading.out = HelpText(parser, arguments);
    return reading;
  }
  if (parser.isSet(version)) {
    Reading reading;
    reading.out = QStringLiteral("velmora " VELMORA_VERSION "\n");
    return reading;
  }
  if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
    return Stop(2, QStringLiteral("unexpected argument \"%1\" (velmora --help lists the options)")
                       .arg(Shown(extra.first())));
  }

  // Every value is checked, also one that a later option or the command
  // line overrides: a typo never goes unnoticed.
  std::array<std::optional<std::uint16_t>, 3> fromOptions;
  for (std::size_t k = 0; k < lpt.size(); ++k) {
    for (const QString& value : parser.values(lpt[k])) {
      std::uint16_t address = 0;
      if (auto error =
              TakeAddress(QStringLiteral("--%1").arg(QLatin1String(kKeys[k])), value, address)) {
        return Stop(2, *error);
      }
      fromOptions[k] = address;
    }
  }
  Settings settings;
  settings.configFile = configFile;
  settings.listPorts = parser.isSet(listPorts);
  if (auto error = ReadConfigFile(configFile, settings.addresses)) {
    return Stop(2, *error);
  }
  for (std::size_t k = 0; k < fromOptions.size(); ++k) {
    if (fromOptions[k]) {
      settings.addresses[k] = *fromOptions[k];
    }
  }
  Reading reading;
  reading.settings = settings;
  return reading;
}

std::optional<int> StartSettings(int argc, char* argv[], Settings& settings) {
  QStringList arguments;
  for (int k = 0; k < argc; ++k) {
    arguments.append(QString::fromLocal8Bit(argv[k]));
  }
  const Reading reading = ReadSettings(arguments, DefaultConfigFile());
  if (!reading.settings) {
    std::fputs(qPrintable(reading.out), stdout);
    if (!reading.error.isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(reading.error));
    }
    return reading.exitStatus;
  }
  settings = *reading.settings;
  if (settings.listPorts) {
    return ListPorts(settings);
  }
  return std::nullopt;
}

}  // namespace app
