#include "secure_start.h"

#include <sys/auxv.h>

#include <cstdio>
#include <cstdlib>

#include "message.h"

namespace velmora {

void RefuseSecureExecution(const char* program) {
  if (getauxval(AT_SECURE) == 0) {
    return;
  }
  SayLine(stderr, program,
          "refusing to run with elevated rights (setuid, setgid or file capabilities), "
          "which would let any user load code into it; get access to the port through ppdev and "
          "group lp instead, set up as root (sudo modprobe parport_pc ppdev; sudo usermod -aG lp "
          "$USER).");
  std::exit(1);
}

}  // namespace velmora
