// Our programs refuse to run in the loader's secure-execution mode. No
// toolkit here: the shell program links it too.
#pragma once

#include "program_names.h"

namespace velmora {

// Ends the program with status 1, after one line on standard error saying
// why, when it was started setuid, setgid or with file capabilities. Such a program would be a way
// in for any local user: Qt loads plugins from paths in the environment, and the loader stops
// honouring the run path by which the program finds its port library. Access to a port is the
// kernel's to grant, through ppdev.
// The line begins with `program`'s name: "velmora: refusing to run ...".
void RefuseSecureExecution(const char* program = kWindowProgram);

}  // namespace velmora
