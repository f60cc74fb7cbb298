// Until the window exists: start up the channel control and say how it went.
#include <cstdio>

#include "lamp_panel.h"
#include "port_output.h"

int main() {
  channel::LampPanel lamps;
  channel::PortOutput port;
  const channel::WriteOutcome outcome = port.StartUp();
  if (!outcome.ok) {
    std::fprintf(stderr, "velmora: %s\n", outcome.message.c_str());
    return 1;
  }
  return lamps.Broj;
}
