// The program's settings: the base address of each radio button, from the
// command line and the configuration file, and what else the command line
// asks for. Needs Qt's core alone, so it runs before there is any display.
#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <variant>

#include "address.h"
#include "port_output.h"
#include "result.h"

namespace app {

struct Settings {
  channel::BaseAddresses addresses = channel::kDefaultBaseAddresses;
  bool listPorts = false;
  // Start with the lamps as the port's data lines stand instead of clearing
  // them.
  bool keepLines = false;
  std::string configFile;  // where the file was looked for
  // --help or --version: the text to print before the program ends with
  // status 0, and nothing else is done.
  std::optional<std::string> answer;
};

// Reads `arguments` (the program's name first) and then the INI file
// `configFile` (config/config_file.h); an option wins over the file. A
// missing file sets nothing. A parportN address is looked up through
// `kernelBases`. The error is one line, without the program's name: a bad
// or repeated option, or a bad value anywhere, even one an option
// overrides; the program ends on it with status 2.
velmora::Result<Settings> ReadSettings(const QStringList& arguments, const std::string& configFile,
                                       const config::KernelBases& kernelBases);

// The start of the program, before the window: reads the settings from the
// command line and the default file, with parportN looked up through the
// port library's PortBases; prints the help, the version, the port report or
// the error. The settings to make the window with, or the exit status if the
// program ends here.
std::variant<Settings, int> StartSettings(int argc, char* argv[]);

}  // namespace app
