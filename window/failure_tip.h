// The tooltip of the window's failure line.
#pragma once

#include <QFont>
#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "port_output.h"

namespace window {

// Rich text in `font`: the failed write's `message`; below it `ports`, the
// port library's report on the ports the kernel knows; and how to point
// the radio of `selected` at such a port, through its file of `config_files`
// (for each radio, the file that set its address, or the user's) or the
// command line. The port suggested is the first of `bases` (the library's
// base address of each parportN, 0 for none) that no radio has; without
// them, or with none left, the tooltip gives an example address instead.
// The library's text is shown as text, and no command is broken across lines.
QString FailureTip(const std::string& message, const velmora::Result<std::string>& ports,
                   const velmora::Result<std::vector<std::uint16_t>>& bases,
                   const velmora::BaseAddresses& addresses, std::uint16_t selected,
                   const std::array<QString, 3>& config_files, const QFont& font);

}  // namespace window
