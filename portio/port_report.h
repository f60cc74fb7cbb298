// The port library's report on the machine's ports, which gives a failing
// address the very words its access would fail with (port_errors.h). Built
// from the kernel's ports as data (kernel_ports.h) and from what the engine
// has open (port_engine.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "port_errors.h"

namespace portio {

class PortEngine;

// The ports the kernel knows and how a write to each of `addresses` would go
// now. Opens no device and changes nothing, in the engine or in the kernel.
std::string Report(const PortEngine& engine, std::span<const std::uint16_t> addresses);

}  // namespace portio
