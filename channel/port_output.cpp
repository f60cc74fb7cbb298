#include "port_output.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <type_traits>

namespace channel {

// The loaded port library and the routines resolved in it, once.
class PortLibrary {
 public:
  using PortOutFn = void (*)(unsigned short, unsigned char);
  using PortLastErrorFn = const char* (*)();
  using PortReportFn = const char* (*)(const unsigned short*, unsigned);

  // The library, or nothing with the reason in `error`.
  static std::unique_ptr<PortLibrary> Load(const std::string& name, std::string& error) {
    // A bare file name: the loader searches LD_LIBRARY_PATH before the
    // program's own run path, so a library placed there stands in.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      error = "Cannot load the port library " + name + ": " + DlError() + ".";
      return nullptr;
    }
    std::unique_ptr<PortLibrary> library(new PortLibrary(handle));
    dlerror();
    library->port_out_ = reinterpret_cast<PortOutFn>(dlsym(handle, "PortOut"));
    if (library->port_out_ == nullptr) {
      const std::string reason = DlError();
      error =
          "The port library " + library->Path(name) + " has no routine PortOut: " + reason + ".";
      return nullptr;
    }
    // Optional: a library with only PortOut reports nothing, so its writes count as done.
    library->port_last_error_ = reinterpret_cast<PortLastErrorFn>(dlsym(handle, "PortLastError"));
    dlerror();
    // Optional too: a stand-in need not describe the machine.
    library->port_report_ = reinterpret_cast<PortReportFn>(dlsym(handle, "PortReport"));
    dlerror();
    library->path_ = library->Path(name);
    return library;
  }

  ~PortLibrary() { dlclose(handle_); }
  PortLibrary(const PortLibrary&) = delete;
  PortLibrary& operator=(const PortLibrary&) = delete;

  // Nothing on success, else the library's reason.
  ReportOutcome Report(std::span<const std::uint16_t> addresses) const {
    if (port_report_ == nullptr) {
      return {ReportOutcome::Kind::NoRoutine,
              "The port library " + path_ +
                  " has no routine PortReport, so it cannot say which "
                  "parallel ports this machine has."};
    }
    static_assert(std::is_same_v<std::uint16_t, unsigned short>,
                  "PortReport takes the addresses as they are");
    // The text lasts only until the next report on this thread: copy it now.
    const char* text = port_report_(addresses.data(), static_cast<unsigned>(addresses.size()));
    if (text == nullptr) {
      return {ReportOutcome::Kind::NoRoutine, "The port library " + path_ + " gave no report."};
    }
    return {ReportOutcome::Kind::Report, text};
  }

  std::optional<std::string> Write(unsigned short address, unsigned char data) const {
    port_out_(address, data);
    if (port_last_error_ == nullptr) {
      return std::nullopt;
    }
    if (const char* error = port_last_error_()) {
      return std::string(error);
    }
    return std::nullopt;
  }

 private:
  explicit PortLibrary(void* handle) : handle_(handle) {}

  static std::string DlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown reason";
  }

  // Where the loader found it, for messages.
  std::string Path(const std::string& name) const {
    char origin[4096] = {};
    if (dlinfo(handle_, RTLD_DI_ORIGIN, origin) == 0) {
      return std::string(origin) + "/" + name;
    }
    return name;
  }

  void* handle_;
  PortOutFn port_out_ = nullptr;
  PortLastErrorFn port_last_error_ = nullptr;
  PortReportFn port_report_ = nullptr;
  std::string path_;
};

std::uint16_t BaseAddressOf(BaseAddressButton button, const BaseAddresses& addresses) {
  switch (button) {
    case BaseAddressButton::Option1:
      return addresses[0];
    case BaseAddressButton::Option2:
      return addresses[1];
    case BaseAddressButton::Option3:
      return addresses[2];
  }
  return addresses[0];
}

PortOutput::PortOutput(std::string library, BaseAddresses addresses)
    : library_name_(std::move(library)), addresses_(addresses) {}

PortOutput::~PortOutput() = default;

WriteOutcome PortOutput::StartUp() {
  LPTadresa = BaseAddressOf(BaseAddressButton::Option1, addresses_);
  return WriteOutput(0);
}

void PortOutput::SelectBaseAddress(BaseAddressButton button, bool value) {
  if (value) {
    LPTadresa = BaseAddressOf(button, addresses_);
  }
}

bool PortOutput::EnsureLibrary(std::string& error) {
  if (!library_) {
    // Tried afresh at every write until it loads: a library installed while
    // the program runs is taken up at the next press.
    library_ = PortLibrary::Load(library_name_, error);
  }
  return library_ != nullptr;
}

ReportOutcome PortOutput::Report(std::span<const std::uint16_t> addresses) {
  std::string error;
  if (!EnsureLibrary(error)) {
    return {ReportOutcome::Kind::NoLibrary, error};
  }
  return library_->Report(addresses);
}

WriteOutcome PortOutput::WriteOutput(int value) {
  std::string load_error;
  if (!EnsureLibrary(load_error)) {
    return {false, load_error};
  }
  const auto error = library_->Write(LPTadresa, static_cast<unsigned char>(value));
  if (error) {
    return {false, *error};
  }
  return {};
}

}  // namespace channel
