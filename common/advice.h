// The commands that give a user access to a port, as every message of ours
// words them: each after "as root (" in a sentence.
#pragma once

namespace velmora {

// Loads the parallel-port drivers and ppdev.
inline constexpr char kLoadDrivers[] = "sudo modprobe parport_pc ppdev";

// Adds the user to group lp, the group of ppdev's devices.
inline constexpr char kJoinGroupLp[] = "sudo usermod -aG lp $USER";

}  // namespace velmora
