// Figures: what PortOut costs after its first call, against a raw PPWDATA
// ioctl loop (ppdev path) and a raw outb loop (direct path). Never a check
// on time: the host turns them into ratios.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "checks.h"
#include "guest_ports.h"
#include "machine.h"
#include "port_library.h"

namespace emulated_pc {
namespace {

template <typename Write>
double NanosecondsPerWrite(int rounds, Write write) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    write(static_cast<unsigned char>(i & 7));
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         rounds;
}

}  // namespace

int RunMeasure(std::string_view path, int rounds) {
  Report report(std::string("measure-") + std::string(path));
  const bool ppdev = path == "ppdev";
  const std::uint16_t address = ppdev ? kLpt2 : kLpt1;
  double raw = 0;
  if (ppdev) {
    // Raw first, and released, so that no claim waits behind another.
    const auto number = ParportAt(address);
    if (!number || ActiveOn(*number) != "none") {
      report.Check("raw-ppdev", false, "0x278 is no free parport");
      return report.ExitCode();
    }
    const std::string node = "/dev/parport" + std::to_string(*number);
    const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ioctl(fd, PPCLAIM) != 0) {
      report.Check("raw-ppdev", false, "cannot claim " + node + ": " + std::strerror(errno));
      return report.ExitCode();
    }
    raw = NanosecondsPerWrite(rounds, [fd](unsigned char data) { ioctl(fd, PPWDATA, &data); });
    ioctl(fd, PPRELEASE);
    close(fd);
  } else {
    if (ioperm(address, 1, 1) != 0) {
      report.Check("raw-outb", false, std::string("ioperm: ") + std::strerror(errno));
      return report.ExitCode();
    }
    raw = NanosecondsPerWrite(rounds, [address](unsigned char data) { outb(data, address); });
  }

  const PortLibrary library;
  if (library.port_out == nullptr || library.last_error == nullptr) {
    report.Check("port-library", false, "cannot load libportio.so: " + library.Error());
    return report.ExitCode();
  }
  library.port_out(address, 0);
  const bool first_ok = library.last_error() == nullptr;
  const double library_ns =
      NanosecondsPerWrite(rounds, [&](unsigned char data) { library.port_out(address, data); });
  const bool loop_ok = library.last_error() == nullptr;

  channel::PortOutput port;
  port.selected_base = address;
  bool channel_ok = port.WriteOutput(0).ok();
  const double channel_ns = NanosecondsPerWrite(
      rounds, [&](unsigned char data) { channel_ok = port.WriteOutput(data).ok() && channel_ok; });
  // The next session starts from a byte that its own last one differs from.
  channel_ok = port.WriteOutput(0).ok() && channel_ok;

  if (!report.Check("writes-succeed", first_ok && loop_ok && channel_ok,
                    "PortOut to " + Hex(address) + " succeeded throughout")) {
    return report.ExitCode();
  }
  std::printf("MEASURE %s address=%s rounds=%d portout_ns=%.1f writeoutput_ns=%.1f raw_ns=%.1f\n",
              std::string(path).c_str(), Hex(address).c_str(), rounds, library_ns, channel_ns, raw);
  std::fflush(stdout);
  return report.ExitCode();
}

}  // namespace emulated_pc
