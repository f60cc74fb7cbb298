// Another program holding a port: claims the parport at a base address
// through ppdev, says "held parportN" and keeps the claim until its
// standard input closes. With MS, a short hold instead: at the first byte on
// its standard input it waits MS milliseconds, releases the port, and then
// waits for its input to close.
//
//   emulated_pc_hold 0x378
//   emulated_pc_hold 0x378 10
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guest_ports.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: emulated_pc_hold BASE-ADDRESS [MS]\n");
    return 2;
  }
  const int release_after_ms = argc == 3 ? std::atoi(argv[2]) : -1;
  const auto base = static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 0));
  const auto number = emulated_pc::ParportAt(base);
  if (!number) {
    std::fprintf(stderr, "emulated_pc_hold: no parport at %s\n", argv[1]);
    return 1;
  }
  // Never queue behind a holder: a queued claim can lock this kernel up.
  if (const std::string active = emulated_pc::ActiveOn(*number); active != "none") {
    std::fprintf(stderr, "emulated_pc_hold: parport%d is held by %s\n", *number, active.c_str());
    return 1;
  }
  const std::string node = "/dev/parport" + std::to_string(*number);
  const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || ioctl(fd, PPCLAIM) != 0) {
    std::fprintf(stderr, "emulated_pc_hold: claiming %s: %s\n", node.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("held parport%d\n", *number);
  std::fflush(stdout);
  char buffer[64];
  if (release_after_ms >= 0) {
    if (read(STDIN_FILENO, buffer, 1) == 1) {
      usleep(static_cast<useconds_t>(release_after_ms) * 1000);
    }
    ioctl(fd, PPRELEASE);
  }
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  if (release_after_ms < 0) {
    ioctl(fd, PPRELEASE);
  }
  close(fd);
  return 0;
}
