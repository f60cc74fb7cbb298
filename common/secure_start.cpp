#include "secure_start.h"

#include <sys/auxv.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "advice.h"
#include "message.h"

namespace velmora {

void RefuseSecureExecution(const char* program) {
  if (getauxval(AT_SECURE) == 0) {
    return;
  }
  SayLine(stderr, program,
          std::string("refusing to run with elevated rights (setuid, setgid or file "
                      "capabilities), which would let any user load code into it; get access to "
                      "the port through ppdev and group lp instead, set up as root (") +
              kLoadDrivers + "; " + kJoinGroupLp + ").");
  std::exit(1);
}

}  // namespace velmora
