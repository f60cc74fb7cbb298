// Starting the pins window and its C floor under the harness's X server,
// each with a stand-in port library, and ending them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "programs.h"
#include "x_client.h"

namespace bench {

// The pins window's title begins so; the port follows.
inline constexpr const char* kPinsTitle = "Velmora pins - ";

// Starts `program` with the port library of the folder `library` first on
// the loader path and `extra` in its environment, and waits for its window
// to map and to be drawn all over. Nothing when no window mapped.
std::optional<Started> StartPins(XClient& x, const Runner& runner, const std::string& program,
                                 const std::string& library, const std::vector<std::string>& extra);

// Closes the window through its close box and waits, at most 3 s, for the
// program to end; kills it after that.
void StopPins(XClient& x, const Started& started);

// Ends a program that runs until SIGTERM, as the C floor does.
void Terminate(const Child& child);

}  // namespace bench
