// The program's settings: the base address of each radio button, from the
// command line and the configuration file, and what else the command line
// asks for. Needs Qt's core alone, so it runs before there is any display.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "port_output.h"

namespace app {

// An address as the user writes it: hexadecimal, with or without 0x, in any
// case, from 1 to FFFF ("dc00", "0xDC00"). On failure `why` says what is
// wrong with it.
std::optional<std::uint16_t> ParseBaseAddress(const QString& text, QString* why = nullptr);

// $XDG_CONFIG_HOME/velmora/velmora.conf, ~/.config/velmora/velmora.conf by default.
QString DefaultConfigFile();

struct Settings {
  channel::BaseAddresses addresses = channel::kDefaultBaseAddresses;
  bool listPorts = false;
  QString configFile;  // where the file was looked for, as a user would write it
};

// What the command line and the file add up to: the settings to run with,
// or an end with an exit status and what to print first.
struct Reading {
  std::optional<Settings> settings;
  int exitStatus = 0;
  QString out;    // for standard output: the help or the version
  QString error;  // one line for standard error: a bad option or value
};

// Reads `arguments` (the program's name first) and then the INI file
// `configFile`, whose [ports] section may set lpt1, lpt2 and lpt3; an option
// wins over the file. A missing file sets nothing. A bad value anywhere ends
// with status 2, even one an option overrides.
Reading ReadSettings(const QStringList& arguments, const QString& configFile);

// The start of the program, before the window: reads the settings from the
// command line and the default file, prints the help, the version, the port
// report or the error, and says the exit status if the program ends here.
std::optional<int> StartSettings(int argc, char* argv[], Settings& settings);

}  // namespace app
