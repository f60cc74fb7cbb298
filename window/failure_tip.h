// The tooltip of the window's failure line.
#pragma once

#include <QFont>
#include <QString>
#include <cstdint>
#include <string>

#include "port_output.h"

namespace window {

// Rich text in `font`: the failed write's `message`; below it `ports`, the
// port library's report on the ports the kernel knows; and how to point
// the radio of `selected` at such a port, through `configFile` or the
// command line. The library's text is shown as text, and no command is
// broken across lines.
QString FailureTip(const std::string& message, const velmora::Result<std::string>& ports,
                   const channel::BaseAddresses& addresses, std::uint16_t selected,
                   const QString& configFile, const QFont& font);

}  // namespace window
