// velmoractl: every line of a parallel port from the shell, through the same
// port library as the window, looked up by name in the same way. One file
// for each verb (get.cpp, set.cpp, watch.cpp, list.cpp), what they share in
// tool.cpp.
#include <cstdio>
#include <memory>
#include <span>

#include "command_line.h"
#include "config_file.h"
#include "port_library.h"
#include "port_word.h"
#include "program_names.h"
#include "secure_start.h"
#include "tool.h"
#include "version.h"

int main(int argc, char** argv) {
  velmora::RefuseSecureExecution(velmora::kShellProgram);
  const velmora::Result<ctl::Command> parsed =
      ctl::ParseCommandLine(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  if (!parsed) {
    return ctl::BadUsage(parsed.error());
  }
  const ctl::Command& command = *parsed;
  if (command.verb == ctl::Verb::Help) {
    std::fputs(ctl::HelpText().c_str(), stdout);
    return 0;
  }
  if (command.verb == ctl::Verb::Version) {
    std::printf("%s %s\n", velmora::kShellProgram, VELMORA_VERSION);
    return 0;
  }

  velmora::Result<std::unique_ptr<channel::PortLibrary>> loaded = channel::PortLibrary::Load();
  if (!loaded) {
    return ctl::PortFailed(loaded.error());
  }
  const channel::PortLibrary& library = **loaded;
  const config::KernelBasesLookup kernel_bases =
      config::CachedLookup([&library] { return library.Bases(); });

  if (command.verb == ctl::Verb::List) {
    return ctl::RunList(library, kernel_bases);
  }

  const velmora::Result<std::uint16_t> base =
      config::ResolvePort(command.port, kernel_bases,
                          [&kernel_bases] { return config::ConfiguredAddresses(kernel_bases); });
  if (!base) {
    return ctl::BadUsage(base.error());
  }
  switch (command.verb) {
    case ctl::Verb::Get:
      return ctl::RunGet(library, *base, command);
    case ctl::Verb::Set:
      return ctl::RunSet(library, *base, command);
    case ctl::Verb::Watch:
      return ctl::RunWatch(library, *base, command);
    default:
      return ctl::kBadUsage;
  }
}
