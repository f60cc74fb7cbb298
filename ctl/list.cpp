// velmoractl list: the port library's report on the machine's ports and on
// lpt1, lpt2 and lpt3.
#include "tool.h"

#include <cstdio>

#include "config_file.h"

namespace ctl {

int RunList(const channel::PortLibrary& library, const config::KernelBasesLookup& kernel_bases) {
  const velmora::Result<velmora::BaseAddresses> addresses =
      config::ConfiguredAddresses(kernel_bases);
  if (!addresses) {
    return BadUsage(addresses.error());
  }
  std::fputs(channel::ListedPorts(library.Report(*addresses)).c_str(), stdout);
  return 0;
}

}  // namespace ctl
