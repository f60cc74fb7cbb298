// velmora.conf: the base addresses of LPT1, LPT2 and LPT3, which the window
// and velmoractl both take from it: the user's own file, and files for every
// user of the machine (/etc/xdg/velmora/velmora.conf).
//
//   # comment lines begin with # or ;
//   [ports]
//   lpt1 = dc00        ; hexadecimal, or parport1 or /dev/parport1
//   lpt2 = "0xD010"
//
// One section, [ports], with the keys lpt1, lpt2 and lpt3, each at most once;
// the section's name and the keys in any case of ASCII letters ([Ports],
// LPT1). Blank lines, spaces round the =, a UTF-8 byte-order mark and Windows
// line ends are accepted; a comment may also follow a value. Anything else is
// an error naming the file and the line.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "address.h"
#include "base_addresses.h"
#include "result.h"

namespace config {

// $XDG_CONFIG_HOME/velmora/velmora.conf, ~/.config/velmora/velmora.conf when
// XDG_CONFIG_HOME is unset or not an absolute path.
std::string DefaultConfigFile();

// Where velmora.conf is looked for, most important first: the user's file
// (DefaultConfigFile), then velmora/velmora.conf in each folder of
// XDG_CONFIG_DIRS, which are split at ":" (relative and empty folders are
// ignored; unset or empty, it is /etc/xdg). A file named twice is named once.
std::vector<std::string> ConfigFiles();

// `path` as the user would write it: the home folder as ~.
std::string ShownPath(std::string_view path);

// `defaults` with what the file at `path` sets. A file that is not there
// sets nothing; one that cannot be read is an error. The error is one line
// that names the file (home as ~) and, where it is about a line, its number:
//   ~/.config/velmora/velmora.conf:3: [Port]: unknown section (the file has one section, [ports])
// A parportN value is resolved through `kernel_bases`.
velmora::Result<velmora::BaseAddresses> ReadConfigFile(const std::string& path,
                                                       velmora::BaseAddresses defaults,
                                                       const KernelBasesLookup& kernel_bases);

// The same for the file's text, which the errors name `shown_name`.
velmora::Result<velmora::BaseAddresses> ReadConfigText(std::string_view text,
                                                       std::string_view shown_name,
                                                       velmora::BaseAddresses defaults,
                                                       const KernelBasesLookup& kernel_bases);

// What a list of files sets.
struct Configuration {
  velmora::BaseAddresses addresses;
  // For each of lpt1..3, the file that set it; empty where none did.
  std::array<std::string, 3> set_by;
};

// `defaults` with what `files` set, key by key: each address from the
// first of `files` that sets it. Every file is read and checked as
// ReadConfigFile does, in order; the first error ends the reading.
velmora::Result<Configuration> ReadConfigFiles(const std::vector<std::string>& files,
                                               velmora::BaseAddresses defaults,
                                               const KernelBasesLookup& kernel_bases);

// The three addresses as the programs start with them when they are given
// no option: ConfigFiles() over velmora::kDefaultBaseAddresses.
velmora::Result<velmora::BaseAddresses> ConfiguredAddresses(const KernelBasesLookup& kernel_bases);

}  // namespace config
