// The selected base address and every write to the port. The writes go
// through PortOut of the port library, looked up by file name at the first
// write, so a library of the same name earlier on the loader path stands in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base_addresses.h"
#include "portio.h"
#include "result.h"

namespace channel {

// The radio buttons that choose the base address.
enum class BaseAddressButton { Lpt1, Lpt2, Lpt3 };

// The base address of a button in `addresses`.
std::uint16_t BaseAddressOf(BaseAddressButton button, const velmora::BaseAddresses& addresses =
                                                          velmora::kDefaultBaseAddresses);

class PortLibrary;

class PortOutput {
 public:
  // `library` is the file name handed to the dynamic loader; `addresses` are
  // the base addresses of LPT1, LPT2 and LPT3.
  explicit PortOutput(std::string library = PORTIO_LIBRARY_NAME,
                      velmora::BaseAddresses addresses = velmora::kDefaultBaseAddresses);
  ~PortOutput();
  PortOutput(const PortOutput&) = delete;
  PortOutput& operator=(const PortOutput&) = delete;

  // Load: select LPT1's address (888 unless configured) and clear the
  // port there.
  velmora::Status StartUp();

  // A radio button has become the selected one: take its address. Writes
  // nothing.
  void SelectBaseAddress(BaseAddressButton button);

  // Loads the port library unless it is loaded. Writes nothing.
  velmora::Status Load();

  // Writes `value` (0 to 7) as one byte to the port at selected_base.
  velmora::Status WriteOutput(int value);

  // The port library's report on the ports the kernel knows and, for each
  // of `addresses`, how a write there would go. Loads the library as a
  // write would, and writes nothing.
  // An error where the library does not load or has no PortReport.
  velmora::Result<std::string> Report(std::span<const std::uint16_t> addresses);

  // The base address of each parportN the kernel knows (0 where it has no
  // parportN), from the port library's PortBases. Loads the library as a
  // write would, and writes nothing.
  velmora::Result<std::vector<std::uint16_t>> LookUpKernelBases();

  // The byte in the data register at selected_base, read through PortRead.
  // Writes nothing.
  velmora::Result<std::uint8_t> ReadOutput();

  // The base addresses of the three buttons.
  const velmora::BaseAddresses& Addresses() const { return addresses_; }

  // The data register of the selected port.
  std::uint16_t selected_base = 0;

 private:
  std::string library_name_;
  velmora::BaseAddresses addresses_;
  std::unique_ptr<PortLibrary> library_;  // null until a load succeeds
};

}  // namespace channel
