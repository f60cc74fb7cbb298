// Our programs' names, as their lines on standard error, --version and the
// usage lines begin.
#pragma once

namespace velmora {

// The lamp window.
inline constexpr char kWindowProgram[] = "velmora";

// The shell program.
inline constexpr char kShellProgram[] = "velmoractl";

// The window of the port's pins.
inline constexpr char kPinsProgram[] = "velmora-pins";

}  // namespace velmora
