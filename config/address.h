// A port's base address as a user writes it, on the command line or in
// velmora.conf: hexadecimal ("dc00", "0xDC00"), or the kernel's name of the
// port ("parport1", "/dev/parport1"), looked up through the port library.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "result.h"

namespace config {

// The base address of each parportN the kernel has: element N is that of
// parportN, 0 where there is none or it has no I/O address (the port
// library's PortBases, as channel::PortOutput::LookUpKernelBases gives it).
using KernelBasesLookup = std::function<velmora::Result<std::vector<std::uint16_t>>()>;

// `kernel_bases` asked at its first call only; later calls give the same
// answer. For a reader that may meet several parportN forms.
KernelBasesLookup CachedLookup(KernelBasesLookup kernel_bases);

// The address that `text` stands for: hexadecimal, with or without 0x, in
// any case, from 1 to FFFF; or parportN or /dev/parportN, whose base address
// `kernel_bases` gives (called only for such a form; it may be empty then,
// and a form that needs it is an error).
// The error is one line that begins with the text as shown in quotes and
// says what is wrong, e.g.
//   "12g": not a hexadecimal number; a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00
//   "56320": above FFFF; addresses are hexadecimal, and 56320 in decimal is DC00
//   "parport3": the kernel has no parport3; it has parport0 at 378
// so that a caller says where the text came from in front of it:
//   --lpt1 "12g": not a hexadecimal number; ...
velmora::Result<std::uint16_t> ParseAddress(std::string_view text,
                                            const KernelBasesLookup& kernel_bases);

}  // namespace config
