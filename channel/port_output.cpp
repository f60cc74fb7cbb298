#include "port_output.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

namespace channel {

// The loaded port library and the routines resolved in it, once.
class PortLibrary {
 public:
  using PortOutFn = void (*)(unsigned short, unsigned char);
  using PortLastErrorFn = const char* (*)();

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
    return library;
  }

  ~PortLibrary() { dlclose(handle_); }
  PortLibrary(const PortLibrary&) = delete;
  PortLibrary& operator=(const PortLibrary&) = delete;

  // Nothing on success, else the library's reason.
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

WriteOutcome PortOutput::WriteOutput(int value) {
  if (!library_) {
    // Tried afresh at every write until it loads: a library installed while
    // the program runs is taken up at the next press.
    std::string error;
    library_ = PortLibrary::Load(library_name_, error);
    if (!library_) {
      return {false, error};
    }
  }
  const auto error = library_->Write(LPTadresa, static_cast<unsigned char>(value));
  if (error) {
    return {false, *error};
  }
  return {};
}

}  // namespace channel
