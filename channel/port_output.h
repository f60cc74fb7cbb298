// The selected base address and every write to the port. The writes go
// through PortOut of the port library, looked up by file name at the first
// write, so a library of the same name earlier on the loader path stands in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace channel {

// What became of one write. A failure carries a sentence for the user.
struct WriteOutcome {
  bool ok = true;
  std::string message;
  friend bool operator==(const WriteOutcome&, const WriteOutcome&) = default;
};

// The radio buttons that choose the base address.
enum class BaseAddressButton { Option1, Option2, Option3 };

// The base address of a button: 888 (0x378), 632 (0x278) or 956 (0x3BC).
std::int16_t BaseAddressOf(BaseAddressButton button);

inline constexpr std::int16_t kStartAddress = 888;

class PortLibrary;

class PortOutput {
 public:
  // `library` is the file name handed to the dynamic loader.
  explicit PortOutput(std::string library = "libportio.so");
  ~PortOutput();
  PortOutput(const PortOutput&) = delete;
  PortOutput& operator=(const PortOutput&) = delete;

  // Load: select 888 and clear the port there.
  WriteOutcome StartUp();

  // Click of a radio button: when it is the selected one (`value`), take its
  // address. Writes nothing.
  void SelectBaseAddress(BaseAddressButton button, bool value);

  // Writes `value` (0 to 7) as one byte to the port at LPTadresa.
  WriteOutcome WriteOutput(int value);

  // The data register of the selected port.
  std::int16_t LPTadresa = 0;

 private:
  std::string library_name_;
  std::unique_ptr<PortLibrary> library_;  // null until a load succeeds
};

}  // namespace channel
