// Another program holding a port: claims the parport at a base address
// through ppdev, says "held parportN" and keeps the claim until its
// standard input closes.
//
//   emulated_pc_hold 0x378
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
  if (argc != 2) {
    std::fprintf(stderr, "usage: emulated_pc_hold BASE-ADDRESS\n");
    return 2;
  }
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
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  ioctl(fd, PPRELEASE);
  close(fd);
  return 0;
}
