// The program's settings: the base address of each radio button, from the
// command line and the configuration file, and what else the command line
// asks for. Needs Qt's core alone, so it runs before there is any display.
#pragma once

#include <QStringList>
#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "address.h"
#include "port_output.h"
#include "result.h"

namespace app {

struct Settings {
  velmora::BaseAddresses addresses = velmora::kDefaultBaseAddresses;
  bool list_ports = false;
  // Start with the lamps as the port's data lines stand instead of clearing
  // them.
  bool keep_lines = false;
  // Where velmora.conf was looked for, most important first.
  std::vector<std::string> config_files;
  // For each radio, the file that set its address, or where the user may
  // set it: the first of config_files.
  std::array<std::string, 3> config_file_of;
  // --help or --version: the text to print before the program ends with
  // status 0, and nothing else is done.
  std::optional<std::string> answer;
};

// Reads `arguments` (the program's name first) and then the INI files
// `config_files` (config/config_file.h), the first that sets a key winning;
// an option wins over every file. A missing file sets nothing. A parportN address is looked up
// through `kernel_bases`. The error is one line, without the program's name: a bad or repeated
// option, or a bad value anywhere, even one an option overrides; the program ends on it with
// status 2.
velmora::Result<Settings> ReadSettings(const QStringList& arguments,
                                       const std::vector<std::string>& config_files,
                                       const config::KernelBasesLookup& kernel_bases);

// The start of the program, before the window: reads the settings from the
// command line and config::ConfigFiles(), with parportN looked up through the
// port library's PortBases; prints the help, the version, the port report or
// the error. The settings to make the window with, or the exit status if the
// program ends here.
std::variant<Settings, int> StartSettings(int argc, char* argv[]);

}  // namespace app
