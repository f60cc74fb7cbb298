/*
 * Keeps the simulated port's file in the text form of one register and its value a line.
 * WriteSimulatedPort replaces the whole file before a run, and AppendStatus then changes the
 * status by adding a line, so the file must exist by then: it is opened without O_CREAT.
 */
#include "simulated_port_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "clock.h"

namespace bench {

void WriteSimulatedPort(const std::string& path, unsigned status) {
  std::ofstream file(path, std::ios::trunc);
  char text[32];
  // For a status of 0xD8 this gives the lines "378 00" and "379 D8".
  std::snprintf(text, sizeof text, "%X 00\n%X %02X\n", kBase, kBase + 1, status & 0xFF);
  file << text;
  if (!file.flush()) {
    std::fprintf(stderr, "velmora_pins_bench: cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

std::int64_t AppendStatus(const std::string& path, unsigned status) {
  char line[16];
  const int n = std::snprintf(line, sizeof line, "%X %02X\n", kBase + 1, status & 0xFF);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "velmora_pins_bench: cannot open %s\n", path.c_str());
    std::exit(2);
  }
  // Read before the write, so that no reaction to the line can come earlier than this time.
  const std::int64_t now = MonotonicNs();
  const bool written = ::write(fd, line, static_cast<std::size_t>(n)) == n;
  ::close(fd);
  if (!written) {
    std::fprintf(stderr, "velmora_pins_bench: cannot append to %s\n", path.c_str());
    std::exit(2);
  }
  return now;
}

}  // namespace bench
