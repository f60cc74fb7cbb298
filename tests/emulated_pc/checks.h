// The phases of the checks on the emulated PC, one a file; the guest's
// /init runs each as a process of its own. Each returns the exit status.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "session.h"

namespace emulated_pc {

// The lamp session on the default addresses: as an ordinary user in lp, as
// root with ppdev, as root without the drivers.
int RunSession(const Scenario& scenario, const std::filesystem::path& kept_file);

// After a program has ended, the registers still hold its last bytes.
int RunKept(const std::string& scenario, const std::filesystem::path& kept_file);

// The port at 0xDC00, as a PCI card's: PortReport, then (as the user) a
// session through the channel layer configured with that address.
int RunCard(bool as_user, const std::filesystem::path& kept_file);

// A port held by another program.
int RunBusy();

// PortRead and PortChange as an ordinary user; and one of the two programs
// that change their own bit of 0x378 at once.
int RunLines();
int RunFlip(int bit);

// velmoractl on 0x378: as the user in lp through ppdev, or as root with
// the drivers unloaded.
int RunCtl(bool through_ppdev);

// Two threads writing in turn through direct I/O.
int RunThreads();

// Figures: PortOut after the first call against a raw ioctl or outb loop.
int RunMeasure(std::string_view path, int rounds);

}  // namespace emulated_pc
