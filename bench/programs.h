// Starting the program and the floor under the harness's X server, each with
// the recording port library, and waiting for their windows.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "options.h"
#include "process.h"
#include "window_facts.h"
#include "x_client.h"

namespace bench {

// The caption and client size that both programs' windows have.
inline constexpr const char* kWindowName = window::kWindowTitle;
inline constexpr int kWindowWidth = window::kClientWidth;
inline constexpr int kWindowHeight = window::kClientHeight;

inline constexpr std::int64_t kMapTimeout = 20 * kSecond;
// How long a program must use no CPU to count as done with what it was doing.
inline constexpr std::int64_t kQuiet = 200 * kMs;
inline constexpr std::int64_t kQuietTimeout = 5 * kSecond;

class Runner {
 public:
  // `bus`: the session bus's address for every start; empty: no session bus.
  Runner(const Options& options, const std::string& display, const std::string& bus);

  // Starts `command` with the recording port library, writing to `record`,
  // and a small environment of its own, the same for every start.
  Child Start(const std::vector<std::string>& command, const std::string& record) const;

  // The same with the port library of the folder `library` first on the
  // loader path and `extra` ("NAME=value") added to that environment.
  Child StartWith(const std::vector<std::string>& command, const std::string& library,
                  const std::vector<std::string>& extra) const;

 private:
  const Options& options_;
  std::string display_, bus_, runtime_dir_, log_;
};

struct Started {
  Child child;
  Window window = 0;
};

// Starts `path` (or `command`) and waits for its window and for it to go quiet.
std::optional<Started> StartWindow(XClient& x, const Runner& runner, const std::string& path,
                                   const std::string& record);
std::optional<Started> StartWindow(XClient& x, const Runner& runner,
                                   const std::vector<std::string>& command,
                                   const std::string& record);

// Closes the window through its close box and waits for the program to end.
void Stop(XClient& x, const Started& started);

}  // namespace bench
