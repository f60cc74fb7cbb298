#include "address.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "hex.h"
#include "message.h"

namespace config {
namespace {

constexpr std::string_view kAddressForm =
    "a base address is hexadecimal, 1 to FFFF, as dc00 or 0xDC00";

// The kernel's names of a port's device: parportN and /dev/parportN.
constexpr std::string_view kDevFolder = "/dev/";
constexpr std::string_view kPortName = "parport";

velmora::Error Bad(std::string_view text, std::string_view why) {
  return velmora::Error{velmora::Quoted(text) + ": " + std::string(why)};
}

bool AllDecimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

velmora::Result<std::uint16_t> ParseHexadecimal(std::string_view text) {
  if (text.empty()) {
    return Bad(text, "empty; " + std::string(kAddressForm));
  }
  std::string_view digits = text;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
  }
  const std::string not_hex = "not a hexadecimal number; " + std::string(kAddressForm);
  std::uint16_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // Junk wins over size: a typo is named as such also in a long number.
  if (digits.empty() || error == std::errc::invalid_argument ||
      end != digits.data() + digits.size()) {
    return Bad(text, not_hex);
  }
  if (error == std::errc::result_out_of_range) {
    // /proc and some tools show addresses in decimal: 56320 is DC00.
    std::uint16_t decimal = 0;
    if (AllDecimal(text)) {
      const auto [decimalEnd, decimalError] =
          std::from_chars(text.data(), text.data() + text.size(), decimal, 10);
      if (decimalError == std::errc{} && decimalEnd == text.data() + text.size() && decimal != 0) {
        return Bad(text, "above FFFF; addresses are hexadecimal, and " + std::string(text) +
                             " in decimal is " + velmora::HexDigits(decimal));
      }
    }
    return Bad(text, "above FFFF; " + std::string(kAddressForm));
  }
  if (value == 0) {
    return Bad(text, "0 is no port address; " + std::string(kAddressForm));
  }
  return value;
}

// "parport0 at DC00 and parport2 at E800": the ports the kernel has at an
// address this program can reach.
std::string PortsOfTheKernel(const std::vector<std::uint16_t>& bases) {
  if (bases.empty()) {
    return "it has no parallel ports (no parport driver is loaded)";
  }
  std::vector<std::string> ports;
  for (std::size_t n = 0; n < bases.size(); ++n) {
    if (bases[n] != 0) {
      ports.push_back(std::string(kPortName) + std::to_string(n) + " at " +
                      velmora::HexDigits(bases[n]));
    }
  }
  if (ports.empty()) {
    return "it has none at an I/O address that this program can reach";
  }
  std::string text = "it has " + ports.front();
  for (std::size_t k = 1; k < ports.size(); ++k) {
    text += (k + 1 == ports.size() ? " and " : ", ") + ports[k];
  }
  return text;
}

velmora::Result<std::uint16_t> ParsePortName(std::string_view text, std::string_view name,
                                             const KernelBasesLookup& kernel_bases) {
  const std::string_view number = name.substr(kPortName.size());
  // The kernel's own spelling only: no sign, no leading zero.
  if (!AllDecimal(number) || (number.size() > 1 && number[0] == '0')) {
    return Bad(text,
               "not a port of the kernel, which are named parport0, parport1, ... or "
               "/dev/parport0, /dev/parport1, ...");
  }
  if (!kernel_bases) {
    return Bad(text, "the kernel's ports cannot be looked up here; give the hexadecimal address");
  }
  const velmora::Result<std::vector<std::uint16_t>> bases = kernel_bases();
  if (!bases) {
    return Bad(text, bases.error());
  }
  std::size_t n = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n, 10);
  const bool known =
      error == std::errc{} && end == number.data() + number.size() && n < bases->size();
  if (known && (*bases)[n] != 0) {
    return (*bases)[n];
  }
  const std::string port = std::string(kPortName) + std::string(number);
  return Bad(text, "the kernel has no " + port +
                       (known ? " at an I/O address that this program can reach; " : "; ") +
                       PortsOfTheKernel(*bases));
}

}  // namespace

KernelBasesLookup CachedLookup(KernelBasesLookup kernel_bases) {
  if (!kernel_bases) {
    return {};
  }
  using Answer = velmora::Result<std::vector<std::uint16_t>>;
  auto answer = std::make_shared<std::optional<Answer>>();
  return [kernel_bases = std::move(kernel_bases), answer]() -> Answer {
    if (!*answer) {
      *answer = kernel_bases();
    }
    return **answer;
  };
}

velmora::Result<std::uint16_t> ParseAddress(std::string_view text,
                                            const KernelBasesLookup& kernel_bases) {
  std::string_view name = text;
  if (name.starts_with(kDevFolder)) {
    name.remove_prefix(kDevFolder.size());
  }
  if (name.starts_with(kPortName)) {
    return ParsePortName(text, name, kernel_bases);
  }
  return ParseHexadecimal(text);
}

}  // namespace config
