#include "kernel_ports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>

#include "text.h"

namespace portio {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) {
    return std::nullopt;
  }
  return line;
}

std::string Trim(std::string_view s) {
  return std::string(velmora::Trimmed(s));
}

std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

Holder HolderFromText(const std::optional<std::string>& line) {
  if (!line) {
    return {};
  }
  std::string name = Trim(*line);
  if (name.empty() || name == "none") {
    return {Holder::State::Free, {}};
  }
  return {Holder::State::Held, std::move(name)};
}

// "888\t1912" or "56320\t0": the base address, then the high base (0 where
// the card has none, or another BAR), in decimal. Only the first counts.
std::uint16_t BaseFrom(const std::optional<std::string>& line) {
  long value = -1;
  if (line && (std::istringstream(*line) >> value) && value > 0 && value <= 0xFFFF) {
    return static_cast<std::uint16_t>(value);
  }
  return 0;
}

Node LookAtNode(const fs::path& path, int number) {
  Node node;
  node.path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    node.error = errno;
    node.state = node.error == ENOENT ? Node::State::Missing : Node::State::Unreadable;
    return node;
  }
  node.owner = st.st_uid;
  node.group = st.st_gid;
  node.mode = st.st_mode;
  node.state =
      IsPpdevDevice(st.st_mode, st.st_rdev, number) ? Node::State::Ppdev : Node::State::NotPpdev;
  node.may_open = node.state == Node::State::Ppdev &&
                  faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
  return node;
}

}  // namespace

const KernelPort* KernelPorts::WithBase(std::uint16_t base) const {
  if (base == 0) {
    return nullptr;
  }
  const auto it = std::find_if(ports.begin(), ports.end(),
                               [base](const KernelPort& port) { return port.base == base; });
  return it != ports.end() ? &*it : nullptr;
}

unsigned KernelPorts::Count() const {
  return ports.empty() ? 0u : static_cast<unsigned>(ports.back().number) + 1u;
}

unsigned KernelPorts::Bases(std::span<std::uint16_t> bases) const {
  const unsigned count = Count();
  const std::size_t filled = std::min<std::size_t>(count, bases.size());
  std::fill_n(bases.begin(), filled, std::uint16_t{0});
  for (const KernelPort& port : ports) {
    if (static_cast<std::size_t>(port.number) < filled) {
      bases[static_cast<std::size_t>(port.number)] = port.base;
    }
  }
  return count;
}

velmora::Result<KernelPorts> LookAtKernelPorts(const SystemPaths& paths) {
  KernelPorts look;
  std::error_code error;
  const auto cannot_read = [&] {
    return velmora::Error{"cannot read " + paths.parport_proc.string() + ": " + error.message()};
  };
  if (!fs::is_directory(paths.parport_proc, error)) {
    if (error && error != std::errc::no_such_file_or_directory) {
      return cannot_read();
    }
    return look;
  }
  look.driver = true;
  for (fs::directory_iterator it(paths.parport_proc, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("parport", 0) != 0) {
      continue;
    }
    if (const auto n = ParseInt(std::string_view(name).substr(7)); n && *n >= 0) {
      KernelPort port;
      port.number = *n;
      look.ports.push_back(std::move(port));
    }
  }
  if (error) {
    return cannot_read();
  }
  std::sort(look.ports.begin(), look.ports.end(),
            [](const KernelPort& a, const KernelPort& b) { return a.number < b.number; });
  for (KernelPort& port : look.ports) {
    const fs::path dir = paths.parport_proc / PortName(port.number);
    port.base = BaseFrom(ReadFirstLine(dir / "base-addr"));
    if (const auto irq = ReadFirstLine(dir / "irq")) {
      port.irq = ParseInt(Trim(*irq));
    }
    if (const auto modes = ReadFirstLine(dir / "modes")) {
      port.modes = Trim(*modes);
    }
    port.holder = HolderOf(paths, port.number);
    port.node = LookAtNode(NodeOf(paths, port.number), port.number);
  }
  return look;
}

fs::path ActiveFile(const SystemPaths& paths, int number) {
  return paths.parport_proc / PortName(number) / "devices" / "active";
}

Holder HolderOf(const SystemPaths& paths, int number) {
  return HolderFromText(ReadFirstLine(ActiveFile(paths, number)));
}

Holder HolderFromFile(int fd) {
  char buffer[256];
  ssize_t n = 0;
  do {
    n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return {};
  }
  const std::string_view text(buffer, static_cast<std::size_t>(n));
  return HolderFromText(std::string(text.substr(0, text.find('\n'))));
}

std::vector<fs::path> UsbPrinterPorts(const SystemPaths& paths) {
  std::vector<fs::path> printers;
  std::error_code error;
  for (fs::directory_iterator it(paths.dev / "usb", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 2 && name.rfind("lp", 0) == 0 &&
        std::all_of(name.begin() + 2, name.end(),
                    [](unsigned char c) { return std::isdigit(c); })) {
      printers.push_back(it->path());
    }
  }
  std::sort(printers.begin(), printers.end());
  return printers;
}

fs::path NodeOf(const SystemPaths& paths, int number) {
  return paths.dev / PortName(number);
}

std::optional<std::string> LockdownMode(const SystemPaths& paths) {
  // "none [integrity] confidentiality": the bracketed word is the mode.
  const auto line = ReadFirstLine(paths.lockdown);
  if (!line) {
    return std::nullopt;
  }
  const auto open = line->find('[');
  const auto close = line->find(']', open);
  if (open == std::string::npos || close == std::string::npos) {
    return std::nullopt;
  }
  std::string mode = line->substr(open + 1, close - open - 1);
  if (mode == "none") {
    return std::nullopt;
  }
  return mode;
}

bool IsPpdevDevice(mode_t mode, dev_t device, int number) {
  return S_ISCHR(mode) && major(device) == kPpdevMajor &&
         minor(device) == static_cast<unsigned>(number);
}

std::string PortName(int number) {
  return "parport" + std::to_string(number);
}

}  // namespace portio
