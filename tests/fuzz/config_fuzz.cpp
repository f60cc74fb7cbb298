// libFuzzer's target for what a user types or writes into velmora.conf:
// every input, read as a whole file and as one address, ends in a value or
// in one error line, with no crash, leak or undefined behaviour on the way.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "address.h"
#include "config_file.h"
#include "message.h"

namespace {

using Bases = std::vector<std::uint16_t>;

[[noreturn]] void Fail(const char* what, std::string_view input, const std::string& detail) {
  std::fprintf(stderr, "config_fuzz: %s\n  input (%zu bytes): %s\n  got: %s\n", what, input.size(),
               velmora::Quoted(input).c_str(), velmora::Quoted(detail).c_str());
  std::abort();
}

// One line for the user: not empty, and no control character that would
// break it or move the terminal's cursor.
void ExpectOneLine(std::string_view input, const std::string& error, std::string_view start) {
  if (error.empty() || !error.starts_with(start)) {
    Fail("an error that does not say where", input, error);
  }
  for (const char c : error) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      Fail("an error that is not one line", input, error);
    }
  }
}

// The kernel as the readers may find it: ports with a gap, none, a library
// that cannot say, and no way to ask.
std::array<config::KernelBasesLookup, 4> Kernels() {
  return {
      [] {
        return velmora::Result<Bases>(Bases{0xDC00, 0, 0xE800});
      },
      [] { return velmora::Result<Bases>(Bases{}); },
      [] { return velmora::Result<Bases>(velmora::Error{"The port library has no PortBases."}); },
      config::KernelBasesLookup{},
  };
}

void File(std::string_view input, const config::KernelBasesLookup& kernel) {
  const velmora::Result<velmora::BaseAddresses> read =
      config::ReadConfigText(input, "velmora.conf", velmora::kDefaultBaseAddresses, kernel);
  if (read) {
    for (const std::uint16_t address : *read) {
      if (address == 0) {
        Fail("a file that gives address 0", input, {});
      }
    }
    return;
  }
  ExpectOneLine(input, read.error(), "velmora.conf:");
  // The line named is one of the file's.
  const std::string_view rest = std::string_view(read.error()).substr(13);
  const std::size_t number = std::strtoul(std::string(rest.substr(0, 12)).c_str(), nullptr, 10);
  std::size_t lines = 1;
  for (const char c : input) {
    lines += c == '\n' ? 1 : 0;
  }
  if (number < 1 || number > lines) {
    Fail("an error on a line the file does not have", input, read.error());
  }
}

void Address(std::string_view input, const config::KernelBasesLookup& kernel) {
  const velmora::Result<std::uint16_t> address = config::ParseAddress(input, kernel);
  if (address) {
    if (*address == 0) {
      Fail("address 0 taken", input, {});
    }
    return;
  }
  ExpectOneLine(input, address.error(), velmora::Quoted(input) + ": ");
  ExpectOneLine(input, velmora::ProgramLine("velmora", "--lpt1 " + address.error()), "velmora: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const config::KernelBasesLookup& kernel : Kernels()) {
    File(input, kernel);
    Address(input, kernel);
  }
  return 0;
}
