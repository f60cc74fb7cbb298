#include "settings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <array>
#include <cstdio>
#include <vector>

#include "config_file.h"
#include "hex.h"
#include "message.h"
#include "port_library.h"
#include "program_names.h"
#include "version.h"

namespace app {
namespace {

constexpr std::string_view kProgram = velmora::kWindowProgram;

std::string FromQt(const QString& text) {
  return text.toStdString();
}

QString ToQt(const std::string& text) {
  return QString::fromStdString(text);
}

QString Hex(std::uint16_t address) {
  return QString::fromStdString(velmora::HexDigits(address));
}

// Our options, made from one table: the address options from the default
// addresses.
struct Options {
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Shows this help and ends.")};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                             QStringLiteral("Shows the version and ends.")};
  std::vector<QCommandLineOption> lpt;
  QCommandLineOption list_ports{
      QStringLiteral("list-ports"),
      QStringLiteral("Prints the port library's report on the machine's parallel ports and on "
                     "the three addresses, and ends. Opens no window and writes nothing.")};
  QCommandLineOption keep_lines{
      QStringLiteral("keep-lines"),
      QStringLiteral("At start, reads the chosen port's data lines and lights the lamps from "
                     "them, instead of writing 0.")};

  Options() {
    for (std::size_t k = 0; k < velmora::kDefaultBaseAddresses.size(); ++k) {
      const QString key = QString::fromLatin1(velmora::kPortKeys[k]);
      const QString port = key.toUpper();
      lpt.emplace_back(key,
                       QStringLiteral("Base address of the port %1 (default %2).")
                           .arg(port, Hex(velmora::kDefaultBaseAddresses[k])),
                       QStringLiteral("ADDRESS"));
    }
  }

  // Every option that may stand once, help and version aside: they answer
  // before anything is checked.
  std::vector<const QCommandLineOption*> Once() const {
    std::vector<const QCommandLineOption*> once;
    for (const QCommandLineOption& option : lpt) {
      once.push_back(&option);
    }
    once.push_back(&list_ports);
    once.push_back(&keep_lines);
    return once;
  }
};

QString HelpText(QCommandLineParser& parser, const QStringList& arguments) {
  // Without an application object Qt cannot name the program in the usage line.
  QString text = parser.helpText();
  const QString program = arguments.isEmpty() ? QString::fromLatin1(velmora::kWindowProgram)
                                              : QFileInfo(arguments.first()).fileName();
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

// The option given more than once, if one is.
velmora::Status EachOnce(const QCommandLineParser& parser, const Options& options) {
  const QStringList given = parser.optionNames();
  for (const QCommandLineOption* option : options.Once()) {
    qsizetype times = 0;
    for (const QString& name : option->names()) {
      times += given.count(name);
    }
    if (times > 1) {
      std::vector<std::string> values;
      for (const QString& value : parser.values(*option)) {
        values.push_back(FromQt(value));
      }
      return velmora::Error{velmora::GivenTwiceText("--" + FromQt(option->names().constLast()),
                                                    static_cast<std::size_t>(times), values)};
    }
  }
  return {};
}

int ListPorts(channel::PortOutput& port, const Settings& settings) {
  if (const velmora::Status loaded = port.Load(); !loaded) {
    velmora::SayLine(stderr, kProgram, loaded.error());
    return 1;
  }
  std::fputs(channel::ListedPorts(port.Report(settings.addresses)).c_str(), stdout);
  return 0;
}

}  // namespace

velmora::Result<Settings> ReadSettings(const QStringList& arguments,
                                       const std::vector<std::string>& config_files,
                                       const config::KernelBasesLookup& kernel_bases) {
  const std::string user_file =
      config_files.empty() ? config::DefaultConfigFile() : config_files.front();
  QStringList every_users;
  for (std::size_t k = 1; k < config_files.size(); ++k) {
    every_users.append(ToQt(config_files[k]));
  }
  QCommandLineParser parser;
  // Qt's own options are single-dash words (-platform); so may ours be.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      QStringLiteral("Switches the data lines of a PC parallel port from a window.\n"
                     "ADDRESS is hexadecimal, 1 to FFFF, with or without 0x (dc00, 0xDC00),\n"
                     "or the kernel's name of a port (parport0, /dev/parport0).\n"
                     "The same addresses may stand in %1,\n"
                     "section [ports], keys lpt1, lpt2 and lpt3%2.")
          .arg(ToQt(user_file),
               every_users.isEmpty()
                   ? QStringLiteral("; an option wins over the file")
                   : QStringLiteral(", and for every user in\n%1;\nthe first file that sets a "
                                    "key wins, and an option wins over every file")
                         .arg(every_users.join(QStringLiteral(", ")))));
  const Options options;
  parser.addOptions({options.help, options.version});
  for (const QCommandLineOption& option : options.lpt) {
    parser.addOption(option);
  }
  parser.addOptions({options.list_ports, options.keep_lines});
  AcceptToolkitOptions(parser);

  if (!parser.parse(arguments)) {
    return velmora::Error{
        velmora::Escaped(FromQt(parser.errorText()) + velmora::UsageHint(kProgram))};
  }
  Settings settings;
  if (parser.isSet(options.help)) {
    settings.answer = FromQt(HelpText(parser, arguments));
    return settings;
  }
  if (parser.isSet(options.version)) {
    settings.answer = std::string(kProgram) + " " VELMORA_VERSION "\n";
    return settings;
  }
  if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
    return velmora::Error{"unexpected argument " + velmora::Quoted(FromQt(extra.first())) +
                          velmora::UsageHint(kProgram)};
  }

  // Every value is checked, also one that the command line gives again: a
  // typo never goes unnoticed.
  std::array<std::optional<std::uint16_t>, velmora::kDefaultBaseAddresses.size()> from_options;
  for (std::size_t k = 0; k < options.lpt.size(); ++k) {
    for (const QString& value : parser.values(options.lpt[k])) {
      const velmora::Result<std::uint16_t> address =
          config::ParseAddress(FromQt(value), kernel_bases);
      if (!address) {
        return velmora::Error{"--" + FromQt(options.lpt[k].names().constFirst()) + " " +
                              address.error()};
      }
      from_options[k] = *address;
    }
  }
  if (velmora::Status once = EachOnce(parser, options); !once) {
    return velmora::Error{once.error()};
  }
  settings.config_files = config_files;
  settings.list_ports = parser.isSet(options.list_ports);
  settings.keep_lines = parser.isSet(options.keep_lines);
  // A bad value in a file is an error even where an option overrides it.
  const velmora::Result<config::Configuration> from_files =
      config::ReadConfigFiles(config_files, velmora::kDefaultBaseAddresses, kernel_bases);
  if (!from_files) {
    return velmora::Error{from_files.error()};
  }
  settings.addresses = from_files->addresses;
  for (std::size_t k = 0; k < settings.config_file_of.size(); ++k) {
    settings.config_file_of[k] = from_files->set_by[k].empty() ? user_file : from_files->set_by[k];
  }
  for (std::size_t k = 0; k < from_options.size(); ++k) {
    if (from_options[k]) {
      settings.addresses[k] = *from_options[k];
    }
  }
  return settings;
}

std::variant<Settings, int> StartSettings(int argc, char* argv[]) {
  QStringList arguments;
  for (int k = 0; k < argc; ++k) {
    arguments.append(QString::fromLocal8Bit(argv[k]));
  }
  // Loaded only for a parportN, a report or the window's first write; that
  // loads it as the window would, and writes nothing.
  channel::PortOutput port;
  const config::KernelBasesLookup kernel_bases =
      config::CachedLookup([&port] { return port.LookUpKernelBases(); });
  velmora::Result<Settings> settings = ReadSettings(arguments, config::ConfigFiles(), kernel_bases);
  if (!settings) {
    velmora::SayLine(stderr, kProgram, settings.error());
    return 2;
  }
  if (settings->answer) {
    std::fputs(settings->answer->c_str(), stdout);
    return 0;
  }
  if (settings->list_ports) {
    return ListPorts(port, *settings);
  }
  return std::move(*settings);
}

}  // namespace app
