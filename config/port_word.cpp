#include "port_word.h"

#include <cstddef>
#include <string>

#include "message.h"
#include "text.h"

namespace config {
namespace {

constexpr std::string_view kPortForms =
    "a port is lpt1, lpt2 or lpt3 (as the window has them), a hexadecimal address (378, "
    "0xDC00), or parportN or /dev/parportN";

bool IsLptName(std::string_view word, int* number) {
  for (std::size_t k = 0; k < velmora::kPortKeys.size(); ++k) {
    if (velmora::SameLetters(word, velmora::kPortKeys[k])) {
      *number = static_cast<int>(k);
      return true;
    }
  }
  return false;
}

// A word that means a port by a name that is none of ours: lpt4, LPT0,
// /dev/lp0.
bool IsOtherPortName(std::string_view word) {
  if (word.size() >= 3 && velmora::SameLetters(word.substr(0, 3), "lpt")) {
    return true;
  }
  return word.starts_with("/dev/") && !word.starts_with("/dev/parport");
}

}  // namespace

velmora::Result<std::uint16_t> ResolvePort(std::string_view word,
                                           const KernelBasesLookup& kernel_bases,
                                           const PortKeysLookup& configured) {
  if (int number = 0; IsLptName(word, &number)) {
    const velmora::Result<velmora::BaseAddresses> addresses = configured();
    if (!addresses) {
      return velmora::Error{addresses.error()};
    }
    return (*addresses)[static_cast<std::size_t>(number)];
  }
  if (IsOtherPortName(word)) {
    return velmora::Error{"-p " + velmora::Quoted(word) + ": no port form; " +
                          std::string(kPortForms)};
  }
  const velmora::Result<std::uint16_t> address = ParseAddress(word, kernel_bases);
  if (!address) {
    return velmora::Error{"-p " + address.error()};
  }
  return *address;
}

}  // namespace config
