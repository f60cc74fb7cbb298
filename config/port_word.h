// The port a program is told to use by -p (velmoractl, velmora-pins): a
// name the window has (lpt1 to lpt3), a hexadecimal address, or the kernel's
// name of the port.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "address.h"
#include "base_addresses.h"
#include "result.h"

namespace config {

// The addresses of lpt1 to lpt3 as the window has them, asked only when a
// word names one of them: from velmora.conf or the defaults.
using PortKeysLookup = std::function<velmora::Result<velmora::BaseAddresses>()>;

// The base address that `word` (-p) stands for: lpt1, lpt2 or lpt3, in any
// case, the address `configured` gives for it; else hexadecimal or parportN
// as ParseAddress takes it. A name of a port that is none of these (lpt4,
// /dev/lp0) says that it is no port form. The error is one usage line that
// begins with -p and the word in quotes.
velmora::Result<std::uint16_t> ResolvePort(std::string_view word,
                                           const KernelBasesLookup& kernel_bases,
                                           const PortKeysLookup& configured);

}  // namespace config
