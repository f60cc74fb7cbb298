#include "port_output.h"

#include "port_library.h"

namespace channel {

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
    auto loaded = PortLibrary::Load(library_name_);
    if (!loaded) {
      error = loaded.error();
      return false;
    }
    library_ = std::move(*loaded);
  }
  return true;
}

ReportOutcome PortOutput::Report(std::span<const std::uint16_t> addresses) {
  std::string error;
  if (!EnsureLibrary(error)) {
    return {ReportOutcome::Kind::NoLibrary, error};
  }
  velmora::Result<std::string> report = library_->Report(addresses);
  if (!report) {
    return {ReportOutcome::Kind::NoRoutine, report.error()};
  }
  return {ReportOutcome::Kind::Report, std::move(*report)};
}

velmora::Result<std::vector<std::uint16_t>> PortOutput::KernelBases() {
  std::string error;
  if (!EnsureLibrary(error)) {
    return velmora::Error{error};
  }
  return library_->Bases();
}

velmora::Result<std::uint8_t> PortOutput::ReadOutput() {
  std::string error;
  if (!EnsureLibrary(error)) {
    return velmora::Error{error};
  }
  return library_->Read(LPTadresa);
}

WriteOutcome PortOutput::WriteOutput(int value) {
  std::string load_error;
  if (!EnsureLibrary(load_error)) {
    return {false, load_error};
  }
  const velmora::Status written = library_->Out(LPTadresa, static_cast<std::uint8_t>(value));
  if (!written) {
    return {false, written.error()};
  }
  return {};
}

}  // namespace channel
