#include "config_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "message.h"
#include "text.h"

namespace config {
namespace {

constexpr const auto& kKeys = velmora::kPortKeys;
constexpr std::string_view kSection = "ports";
constexpr std::string_view kAddressForm =
    "a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Far more than three addresses and their comments ever take.
constexpr off_t kLargestFile = 1 << 20;

// velmora.conf's blanks: spaces and tabs, nothing else.
std::string_view Trimmed(std::string_view text) {
  return velmora::Trimmed(text, " \t");
}

bool IsComment(std::string_view trimmed) {
  return trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';';
}

// Section names and keys are the same in any case of ASCII letters: LPT1
// is lpt1. Other bytes, UTF-8 letters among them, are compared as they are.
bool SameName(std::string_view written, std::string_view name) {
  if (written.size() != name.size()) {
    return false;
  }
  for (std::size_t k = 0; k < name.size(); ++k) {
    const char c = written[k];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != name[k]) {
      return false;
    }
  }
  return true;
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

// The keys one file sets: an address for each it gives, none for the rest.
using Given = std::array<std::optional<std::uint16_t>, kKeys.size()>;

velmora::Result<Given> GivenInText(std::string_view text, std::string_view shown_name,
                                   const KernelBasesLookup& kernel_bases) {
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  Given given;
  std::array<std::size_t, kKeys.size()> given_on{};  // line numbers, 0: not given
  std::string section;                               // as written, "" before the first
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
      return velmora::Error{std::string(shown_name) + ":" + std::to_string(number) + ": " + what};
    };
    const std::string_view trimmed = Trimmed(line);
    if (IsComment(trimmed)) {
      continue;
    }
    const auto not_ini = [&] {
      return fail(velmora::Quoted(trimmed) +
                  ": not an INI line (each line is [section], key = value, or a comment after "
                  "# or ;)");
    };
    if (trimmed[0] == '[') {
      const auto close = trimmed.find(']');
      if (close == std::string_view::npos || !IsComment(Trimmed(trimmed.substr(close + 1)))) {
        return not_ini();
      }
      const std::string_view name = Trimmed(trimmed.substr(1, close - 1));
      if (!SameName(name, kSection)) {
        return fail(velmora::Escaped(trimmed.substr(0, close + 1)) +
                    ": unknown section (the file has one section, [ports])");
      }
      // Built in steps: GCC 12 warns wrongly of an overlap in "[" + string.
      section = "[";
      section += velmora::Escaped(name);
      section += ']';
      continue;
    }
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos || Trimmed(trimmed.substr(0, equals)).empty()) {
      return not_ini();
    }
    const std::string_view key = Trimmed(trimmed.substr(0, equals));
    const Value value = ValueOf(trimmed.substr(equals + 1));
    if (section.empty()) {
      return fail(velmora::Escaped(key) + " = " + velmora::Quoted(value.text) +
                  ": outside [ports] (the keys stand under a line [ports])");
    }
    const std::string source = section + " " + velmora::Escaped(key) + " = ";
    std::size_t index = 0;
    while (index < kKeys.size() && !SameName(key, kKeys[index])) {
      ++index;
    }
    if (index == kKeys.size()) {
      return fail(source + velmora::Quoted(value.text) +
                  ": unknown key; [ports] takes lpt1, lpt2 and lpt3");
    }
    if (given_on[index] != 0) {
      return fail(section + " " + velmora::Escaped(key) + ": given twice, first on line " +
                  std::to_string(given_on[index]));
    }
    given_on[index] = number;
    if (value.list) {
      return fail(source + velmora::Quoted(value.text) + ": not one hexadecimal number; " +
                  std::string(kAddressForm));
    }
    const velmora::Result<std::uint16_t> address = ParseAddress(value.text, kernel_bases);
    if (!address) {
      return fail(source + address.error());
    }
    given[index] = *address;
  }
  return given;
}

velmora::Result<Given> GivenInFile(const std::string& path, const KernelBasesLookup& kernel_bases) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    // Only a file that is not there sets nothing; one the user may not even
    // look at is an error like one he may not read.
    if (errno == ENOENT || errno == ENOTDIR) {
      return Given{};
    }
    return CannotRead(path, SystemMessage(errno));
  }
  const velmora::Result<std::string> text = Contents(path, descriptor);
  close(descriptor);
  if (!text) {
    return velmora::Error{text.error()};
  }
  return GivenInText(*text, ShownPath(path), kernel_bases);
}

velmora::BaseAddresses Over(velmora::BaseAddresses addresses, const Given& given) {
  for (std::size_t k = 0; k < given.size(); ++k) {
    if (given[k]) {
      addresses[k] = *given[k];
    }
  }
  return addresses;
}

// `folder`/velmora/velmora.conf, with one slash between.
std::string FileIn(const std::string& folder) {
  const std::string base = WithoutTrailingSlashes(folder);
  return (base == "/" ? std::string() : base) + "/velmora/velmora.conf";
}

}  // namespace

std::string DefaultConfigFile() {
  // The XDG base directory rule: a relative XDG_CONFIG_HOME is ignored.
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  return FileIn(config_home != nullptr && config_home[0] == '/'
                    ? std::string(config_home)
                    : WithoutTrailingSlashes(Home()) + "/.config");
}

std::vector<std::string> ConfigFiles() {
  std::vector<std::string> files{DefaultConfigFile()};
  const char* config_dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string_view folders =
      config_dirs != nullptr && config_dirs[0] != '\0' ? config_dirs : "/etc/xdg";
  for (;;) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // As for XDG_CONFIG_HOME, a relative folder is ignored, and so is an
    // empty one between two colons.
    if (folder.starts_with('/')) {
      const std::string file = FileIn(std::string(folder));
      if (std::find(files.begin(), files.end(), file) == files.end()) {
        files.push_back(file);
      }
    }
    if (colon == std::string_view::npos) {
      break;
    }
    folders.remove_prefix(colon + 1);
  }
  return files;
}

std::string ShownPath(std::string_view path) {
  const std::string home = WithoutTrailingSlashes(Home());
  if (home != "/" && path.size() > home.size() + 1 && path.starts_with(home) &&
      path[home.size()] == '/') {
    // Built in steps: GCC 12 warns wrongly of an overlap in "~" + string.
    std::string shown = "~";
    shown += velmora::Escaped(path.substr(home.size()));
    return shown;
  }
  return velmora::Escaped(path);
}

velmora::Result<velmora::BaseAddresses> ReadConfigText(std::string_view text,
                                                       std::string_view shown_name,
                                                       velmora::BaseAddresses defaults,
                                                       const KernelBasesLookup& kernel_bases) {
  const velmora::Result<Given> given = GivenInText(text, shown_name, kernel_bases);
  if (!given) {
    return velmora::Error{given.error()};
  }
  return Over(defaults, *given);
}

velmora::Result<velmora::BaseAddresses> ReadConfigFile(const std::string& path,
                                                       velmora::BaseAddresses defaults,
                                                       const KernelBasesLookup& kernel_bases) {
  const velmora::Result<Given> given = GivenInFile(path, kernel_bases);
  if (!given) {
    return velmora::Error{given.error()};
  }
  return Over(defaults, *given);
}

velmora::Result<Configuration> ReadConfigFiles(const std::vector<std::string>& files,
                                               velmora::BaseAddresses defaults,
                                               const KernelBasesLookup& kernel_bases) {
  Configuration configuration{defaults, {}};
  for (const std::string& file : files) {
    const velmora::Result<Given> given = GivenInFile(file, kernel_bases);
    if (!given) {
      return velmora::Error{given.error()};
    }
    for (std::size_t k = 0; k < given->size(); ++k) {
      if ((*given)[k] && configuration.set_by[k].empty()) {
        configuration.addresses[k] = *(*given)[k];
        configuration.set_by[k] = file;
      }
    }
  }
  return configuration;
}

velmora::Result<velmora::BaseAddresses> ConfiguredAddresses(const KernelBasesLookup& kernel_bases) {
  const velmora::Result<Configuration> configuration =
      ReadConfigFiles(ConfigFiles(), velmora::kDefaultBaseAddresses, kernel_bases);
  if (!configuration) {
    return velmora::Error{configuration.error()};
  }
  return configuration->addresses;
}

}  // namespace config
