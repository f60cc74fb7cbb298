#include "port_library.h"

#include <dlfcn.h>

#include <type_traits>

namespace channel {
namespace {

std::string DlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

template <class Fn>
Fn Find(void* handle, const char* routine) {
  dlerror();
  Fn found = reinterpret_cast<Fn>(dlsym(handle, routine));
  dlerror();
  return found;
}

// More ports than this is no kernel's answer but a library's fault.
constexpr unsigned kMostPorts = 4096;

}  // namespace

static_assert(std::is_same_v<std::uint16_t, unsigned short>,
              "the port library takes addresses as they are");

velmora::Result<std::unique_ptr<PortLibrary>> PortLibrary::Load(const std::string& name) {
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return velmora::Error{"Cannot load the port library " + name + ": " + DlError() + "."};
  }
  std::unique_ptr<PortLibrary> library(new PortLibrary(handle));
  char origin[4096] = {};
  // The origin is the library's folder; `name` may be a path of its own.
  library->path_ = dlinfo(handle, RTLD_DI_ORIGIN, origin) == 0
                       ? std::string(origin) + "/" + name.substr(name.rfind('/') + 1)
                       : name;
  dlerror();
  library->port_out_ = reinterpret_cast<PortOutFn>(dlsym(handle, "PortOut"));
  if (library->port_out_ == nullptr) {
    return velmora::Error{"The port library " + library->path_ +
                          " has no routine PortOut: " + DlError() + "."};
  }
  library->port_last_error_ = Find<PortLastErrorFn>(handle, "PortLastError");
  library->port_report_ = Find<PortReportFn>(handle, "PortReport");
  library->port_bases_ = Find<PortBasesFn>(handle, "PortBases");
  library->port_read_ = Find<PortReadFn>(handle, "PortRead");
  library->port_change_ = Find<PortChangeFn>(handle, "PortChange");
  return library;
}

PortLibrary::~PortLibrary() {
  dlclose(handle_);
}

velmora::Status PortLibrary::LastError() const {
  if (port_last_error_ == nullptr) {
    return {};
  }
  if (const char* error = port_last_error_()) {
    return velmora::Error{error};
  }
  return {};
}

velmora::Error PortLibrary::Lacks(const char* routine, const char* what) const {
  return velmora::Error{"The port library " + path_ + " has no routine " + routine +
                        ", so it cannot " + what + "."};
}

velmora::Status PortLibrary::Out(std::uint16_t port, std::uint8_t data) const {
  port_out_(port, data);
  return LastError();
}

velmora::Result<std::uint8_t> PortLibrary::Read(std::uint16_t port) const {
  if (port_read_ == nullptr) {
    return Lacks("PortRead", "read the port");
  }
  const std::uint8_t value = port_read_(port);
  if (velmora::Status status = LastError(); !status) {
    return velmora::Error{status.error()};
  }
  return value;
}

velmora::Result<std::uint8_t> PortLibrary::Change(std::uint16_t port, std::uint8_t clear,
                                                  std::uint8_t set) const {
  if (port_change_ == nullptr) {
    return Lacks("PortChange", "change single lines");
  }
  const std::uint8_t value = port_change_(port, clear, set);
  if (velmora::Status status = LastError(); !status) {
    return velmora::Error{status.error()};
  }
  return value;
}

velmora::Result<std::string> PortLibrary::Report(std::span<const std::uint16_t> addresses) const {
  if (port_report_ == nullptr) {
    return Lacks("PortReport", "say which parallel ports this machine has");
  }
  // The text lasts only until the next report on this thread: copy it now.
  const char* text = port_report_(addresses.data(), static_cast<unsigned>(addresses.size()));
  if (text == nullptr) {
    return velmora::Error{"The port library " + path_ + " gave no report."};
  }
  return std::string(text);
}

velmora::Result<std::vector<std::uint16_t>> PortLibrary::Bases() const {
  if (port_bases_ == nullptr) {
    return Lacks("PortBases", "say at which addresses the kernel's parallel ports are");
  }
  std::vector<std::uint16_t> bases;
  // Ports can come and go between two calls: ask until the answer fits.
  for (unsigned count = port_bases_(nullptr, 0);;) {
    if (count > kMostPorts) {
      return velmora::Error{"The port library " + path_ + " names " + std::to_string(count) +
                            " parallel ports, more than any kernel has."};
    }
    bases.assign(count, 0);
    const unsigned now = port_bases_(bases.data(), count);
    if (now <= count) {
      bases.resize(now);
      return bases;
    }
    count = now;
  }
}

std::string ListedPorts(const velmora::Result<std::string>& report) {
  std::string text = report ? *report : report.error();
  if (text.empty() || text.back() != '\n') {
    text += '\n';
  }
  return text;
}

}  // namespace channel
