#include "port_output.h"

#include "port_library.h"

namespace channel {

std::uint16_t BaseAddressOf(BaseAddressButton button, const velmora::BaseAddresses& addresses) {
  switch (button) {
    case BaseAddressButton::Lpt1:
      return addresses[0];
    case BaseAddressButton::Lpt2:
      return addresses[1];
    case BaseAddressButton::Lpt3:
      return addresses[2];
  }
  return addresses[0];
}

PortOutput::PortOutput(std::string library, velmora::BaseAddresses addresses)
    : library_name_(std::move(library)), addresses_(addresses) {}

PortOutput::~PortOutput() = default;

velmora::Status PortOutput::StartUp() {
  selected_base = BaseAddressOf(BaseAddressButton::Lpt1, addresses_);
  return WriteOutput(0);
}

void PortOutput::SelectBaseAddress(BaseAddressButton button) {
  selected_base = BaseAddressOf(button, addresses_);
}

velmora::Status PortOutput::Load() {
  if (!library_) {
    // Tried afresh at every write until it loads: a library installed while
    // the program runs is taken up at the next press.
    auto loaded = PortLibrary::Load(library_name_);
    if (!loaded) {
      return velmora::Error{loaded.error()};
    }
    library_ = std::move(*loaded);
  }
  return {};
}

velmora::Result<std::string> PortOutput::Report(std::span<const std::uint16_t> addresses) {
  if (velmora::Status loaded = Load(); !loaded) {
    return velmora::Error{loaded.error()};
  }
  return library_->Report(addresses);
}

velmora::Result<std::vector<std::uint16_t>> PortOutput::LookUpKernelBases() {
  if (velmora::Status loaded = Load(); !loaded) {
    return velmora::Error{loaded.error()};
  }
  return library_->Bases();
}

velmora::Result<std::uint8_t> PortOutput::ReadOutput() {
  if (velmora::Status loaded = Load(); !loaded) {
    return velmora::Error{loaded.error()};
  }
  return library_->Read(selected_base);
}

velmora::Status PortOutput::WriteOutput(int value) {
  if (velmora::Status loaded = Load(); !loaded) {
    return loaded;
  }
  return library_->Out(selected_base, static_cast<std::uint8_t>(value));
}

}  // namespace channel
