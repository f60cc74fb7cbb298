// velmora.conf: the base addresses of LPT1, LPT2 and LPT3, which the window
// and velmoractl both take from it.
//
//   # comment lines begin with # or ;
//   [ports]
//   lpt1 = dc00        ; hexadecimal, or parport1 or /dev/parport1
//   lpt2 = "0xD010"
//
// One section, [ports], with the keys lpt1, lpt2 and lpt3, each at most once.
// Blank lines, spaces round the =, a UTF-8 byte-order mark and Windows line
// ends are accepted; a comment may also follow a value. Anything else is an
// error naming the file and the line.
#pragma once

#include <string>
#include <string_view>

#include "address.h"
#include "port_output.h"
#include "result.h"

namespace config {

// $XDG_CONFIG_HOME/velmora/velmora.conf, ~/.config/velmora/velmora.conf when
// XDG_CONFIG_HOME is unset or not an absolute path.
std::string DefaultConfigFile();

// `path` as the user would write it: the home folder as ~.
std::string ShownPath(std::string_view path);

// `defaults` with what the file at `path` sets. A file that is not there
// sets nothing; one that cannot be read is an error. The error is one line
// that names the file (home as ~) and, where it is about a line, its number:
//   ~/.config/velmora/velmora.conf:3: [Ports]: unknown section (the file has one section, [ports])
// A parportN value is resolved through `kernelBases`.
velmora::Result<channel::BaseAddresses> ReadConfigFile(const std::string& path,
                                                       channel::BaseAddresses defaults,
                                                       const KernelBases& kernelBases);

// The same for the file's text, which the errors name `shownName`.
velmora::Result<channel::BaseAddresses> ReadConfigText(std::string_view text,
                                                       std::string_view shownName,
                                                       channel::BaseAddresses defaults,
                                                       const KernelBases& kernelBases);

// The three addresses as the window starts with them when it is given no
// option: the default file over channel::kDefaultBaseAddresses.
velmora::Result<channel::BaseAddresses> ConfiguredAddresses(const KernelBases& kernelBases);

}  // namespace config
