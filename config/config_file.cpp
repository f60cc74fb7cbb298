#include "config_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "message.h"

namespace config {
namespace {

constexpr std::array<std::string_view, 3> kKeys{"lpt1", "lpt2", "lpt3"};
constexpr std::string_view kSection = "ports";
constexpr std::string_view kAddressForm =
    "a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Far more than three addresses and their comments ever take.
constexpr off_t kLargestFile = 1 << 20;

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool IsComment(std::string_view trimmed) {
  return trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';';
}

// A value as written after the =: quotes kept together what they enclose
// and are dropped; # or ; outside them begins a comment; a comma outside
// them makes it a list, which no address is.
struct Value {
  std::string text;
  bool list = false;
};

Value ValueOf(std::string_view written) {
  Value value;
  bool quoted = false;
  for (const char c : written) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == '#' || c == ';')) {
      break;
    }
    if (!quoted && c == ',') {
      value.list = true;
    }
    value.text += c;
  }
  value.text = std::string(Trimmed(value.text));
  return value;
}

std::string Home() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return home;
  }
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

velmora::Error CannotRead(std::string_view path, std::string_view why) {
  return velmora::Error{ShownPath(path) + ": cannot read the file: " + std::string(why)};
}

std::string SystemMessage(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The whole file, read through one descriptor so that what is checked is
// what is read.
velmora::Result<std::string> Contents(const std::string& path, int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    return CannotRead(path, SystemMessage(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    return CannotRead(path, SystemMessage(EISDIR));
  }
  if (!S_ISREG(status.st_mode)) {
    return CannotRead(path, "not a regular file");
  }
  if (status.st_size > kLargestFile) {
    return CannotRead(path, "larger than 1 MiB, too large for a configuration file");
  }
  std::string text;
  std::array<char, 8192> chunk{};
  for (;;) {
    const ssize_t got = read(descriptor, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return CannotRead(path, SystemMessage(errno));
    }
    if (got == 0) {
      return text;
    }
    text.append(chunk.data(), static_cast<std::size_t>(got));
    if (text.size() > static_cast<std::size_t>(kLargestFile)) {
      return CannotRead(path, "larger than 1 MiB, too large for a configuration file");
    }
  }
}

}  // namespace

std::string DefaultConfigFile() {
  // The XDG base directory rule: a relative XDG_CONFIG_HOME is ignored.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const std::string folder = configHome != nullptr && configHome[0] == '/'
                                 ? WithoutTrailingSlashes(configHome)
                                 : WithoutTrailingSlashes(Home()) + "/.config";
  return (folder == "/" ? std::string() : folder) + "/velmora/velmora.conf";
}

std::string ShownPath(std::string_view path) {
  const std::string home = WithoutTrailingSlashes(Home());
  if (home != "/" && path.size() > home.size() + 1 && path.starts_with(home) &&
      path[home.size()] == '/') {
    // Built in steps: GCC 12 warns wrongly of an overlap in "~" + string.
    std::string shown = "~";
    shown += Shown(path.substr(home.size()));
    return shown;
  }
  return Shown(path);
}

velmora::Result<channel::BaseAddresses> ReadConfigText(std::string_view text,
                                                       std::string_view shownName,
                                                       channel::BaseAddresses defaults,
                                                       const KernelBases& kernelBases) {
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  channel::BaseAddresses addresses = defaults;
  std::array<std::size_t, kKeys.size()> givenOn{};  // line numbers, 0: not given
  bool inPorts = false;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    const auto fail = [&](const std::string& what) {
      return velmora::Error{std::string(shownName) + ":" + std::to_string(number) + ": " + what};
    };
    const std::string_view trimmed = Trimmed(line);
    if (IsComment(trimmed)) {
      continue;
    }
    const auto notIni = [&] {
      return fail(Quoted(trimmed) +
                  ": not an INI line (each line is [section], key = value, or a comment after "
                  "# or ;)");
    };
    if (trimmed[0] == '[') {
      const auto close = trimmed.find(']');
      if (close == std::string_view::npos || !IsComment(Trimmed(trimmed.substr(close + 1)))) {
        return notIni();
      }
      if (Trimmed(trimmed.substr(1, close - 1)) != kSection) {
        return fail(Shown(trimmed.substr(0, close + 1)) +
                    ": unknown section (the file has one section, [ports])");
      }
      inPorts = true;
      continue;
    }
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos || Trimmed(trimmed.substr(0, equals)).empty()) {
      return notIni();
    }
    const std::string_view key = Trimmed(trimmed.substr(0, equals));
    const Value value = ValueOf(trimmed.substr(equals + 1));
    if (!inPorts) {
      return fail(Shown(key) + " = " + Quoted(value.text) +
                  ": outside [ports] (the keys stand under a line [ports])");
    }
    const std::string source = "[ports] " + Shown(key) + " = ";
    std::size_t index = 0;
    while (index < kKeys.size() && key != kKeys[index]) {
      ++index;
    }
    if (index == kKeys.size()) {
      return fail(source + Quoted(value.text) + ": unknown key; [ports] takes lpt1, lpt2 and lpt3");
    }
    if (givenOn[index] != 0) {
      return fail("[ports] " + Shown(key) + ": given twice, first on line " +
                  std::to_string(givenOn[index]));
    }
    givenOn[index] = number;
    if (value.list) {
      return fail(source + Quoted(value.text) + ": not one hexadecimal number; " +
                  std::string(kAddressForm));
    }
    const velmora::Result<std::uint16_t> address = ParseAddress(value.text, kernelBases);
    if (!address) {
      return fail(source + address.error());
    }
    addresses[index] = *address;
  }
  return addresses;
}

velmora::Result<channel::BaseAddresses> ReadConfigFile(const std::string& path,
                                                       channel::BaseAddresses defaults,
                                                       const KernelBases& kernelBases) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    // Only a file that is not there sets nothing; one the user may not even
    // look at is an error like one he may not read.
    if (errno == ENOENT || errno == ENOTDIR) {
      return defaults;
    }
    return CannotRead(path, SystemMessage(errno));
  }
  const velmora::Result<std::string> text = Contents(path, descriptor);
  close(descriptor);
  if (!text) {
    return velmora::Error{text.error()};
  }
  return ReadConfigText(*text, ShownPath(path), defaults, kernelBases);
}

velmora::Result<channel::BaseAddresses> ConfiguredAddresses(const KernelBases& kernelBases) {
  return ReadConfigFile(DefaultConfigFile(), channel::kDefaultBaseAddresses, kernelBases);
}

}  // namespace config
