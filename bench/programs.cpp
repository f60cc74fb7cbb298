/*
 * Starts programs in a small, fixed environment and pairs each with its window. Runner::Start adds
 * a fresh recording to what StartWith builds, and StartWith hands the result to Spawn. StartWindow
 * goes on until the window has mapped and the program has settled; Stop takes what it returned and
 * ends the program.
 */
#include "programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "clock.h"
#include "proc_stats.h"

namespace bench {

Runner::Runner(const Options& options, const std::string& display, const std::string& bus)
    : options_(options), display_(display), bus_(bus) {
  runtime_dir_ = options.work + "/runtime";
  // The result is not looked at, so a folder left by an earlier run is simply used again. Mode
  // 0700 is what XDG_RUNTIME_DIR calls for.
  mkdir(runtime_dir_.c_str(), 0700);
  log_ = options.work + "/programs.log";
}

Child Runner::Start(const std::vector<std::string>& command, const std::string& record) const {
  // Removes the last run's recording, so that its writes cannot be taken for this run's.
  unlink(record.c_str());
  return StartWith(command, options_.recording, {"PORTIO_RECORD=" + record});
}

Child Runner::StartWith(const std::vector<std::string>& command, const std::string& library,
                        const std::vector<std::string>& extra) const {
  // This is all the child sees: apart from the three names copied below, nothing of the harness's
  // own environment is passed on.
  std::vector<std::string> env = {
      "DISPLAY=" + display_,
      "XDG_RUNTIME_DIR=" + runtime_dir_,
      "QT_QPA_PLATFORM=xcb",
      "LD_LIBRARY_PATH=" + library,
  };
  env.insert(env.end(), extra.begin(), extra.end());
  // An empty address means no bus, and the variable is then left out instead of being set to
  // nothing.
  if (!bus_.empty()) {
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_);
  }
  for (const char* name : {"PATH", "HOME", "LANG"}) {
    if (const char* value = std::getenv(name)) {
      env.push_back(std::string(name) + "=" + value);
    }
  }
  return Spawn(command, env, log_);
}

std::optional<Started> StartWindow(XClient& x, const Runner& runner, const std::string& path,
                                   const std::string& record) {
  // Naming the vector type picks the overload below, which does the work.
  return StartWindow(x, runner, std::vector<std::string>{path}, record);
}

std::optional<Started> StartWindow(XClient& x, const Runner& runner,
                                   const std::vector<std::string>& command,
                                   const std::string& record) {
  const Child child = runner.Start(command, record);
  const auto mapped = x.WaitMapped(child.pid, kMapTimeout);
  if (!mapped) {
    WaitOrKill(child.pid, kSecond);
    return std::nullopt;
  }
  // Lets start-up work die down before the caller measures. The result is ignored, so a program
  // that stays busy is still returned once the timeout has passed.
  WaitQuiet(child.pid, kQuiet, kQuietTimeout);
  return Started{child, mapped->window};
}

void Stop(XClient& x, const Started& started) {
  x.Close(started.window);
  WaitOrKill(started.child.pid, 5 * kSecond);
  x.Drain();
}

}  // namespace bench
