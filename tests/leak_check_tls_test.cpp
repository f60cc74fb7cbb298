// The sanitizer build's leak check at exit, with the port library's
// thread-local state in the one place where Clang 14's runtime misreads it:
// a block that starts 16 bytes into a page. The runtime then takes the
// allocator's header before the block for the bounds of a thread-local
// block of an older glibc, and the leak check scans from near address 0
// and dies ("Tracer caught signal 11") unless the suite's ASAN_OPTIONS keep
// it from guessing. The block also holds the library's only pointer to its
// error text (longer than a string keeps inline), which the leak check must
// still reach: a report of it as a leak fails the test too.
//
// The library's block is as large as its thread-local variables; freed
// with the quarantine off, an allocation of that size is the next one of
// that size, so the block lands where the test chooses.
#include <link.h>
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "port_library.h"

extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kMisreadOffset = 16;

// The calling thread's block of the loaded module whose file name ends in
// `ending`, and the size of its thread-local segment; a null block when the
// thread has none yet.
struct TlsBlock {
  void* data = nullptr;
  std::size_t size = 0;
  bool found = false;
};

TlsBlock BlockOf(const char* ending) {
  struct Search {
    const char* ending;
    TlsBlock block;
  } search{ending, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::size_t n = std::strlen(info->dlpi_name);
        const std::size_t m = std::strlen(s->ending);
        if (n < m || std::strcmp(info->dlpi_name + n - m, s->ending) != 0) {
          return 0;
        }
        for (int k = 0; k < info->dlpi_phnum; ++k) {
          if (info->dlpi_phdr[k].p_type == PT_TLS) {
            s->block = {info->dlpi_tls_data, info->dlpi_phdr[k].p_memsz, true};
          }
        }
        return 1;
      },
      &search);
  return search.block;
}

int Fail(const std::string& line) {
  std::fprintf(stderr, "leak_check_tls_test: %s\n", line.c_str());
  return 1;
}

}  // namespace

int main() {
  // PORTIO_FAIL makes every routine fail and keep the message as its error.
  const std::string message(200, 'x');
  setenv("PORTIO_FAIL", message.c_str(), 1);
  auto library = channel::PortLibrary::Load();
  if (!library) {
    return Fail(library.error());
  }
  const TlsBlock before = BlockOf("/recording/libportio.so");
  if (!before.found || before.size == 0) {
    return Fail(
        "the recording port library with thread-local state is not first on the "
        "loader path");
  }
  if (before.data != nullptr) {
    return Fail("the port library's thread-local block exists before its first use");
  }

  // Allocations of the block's size until one starts 16 bytes into a page;
  // that one is freed for the block, the others held until the block is in.
  std::vector<std::unique_ptr<void, decltype(&std::free)>> held;
  void* chosen = nullptr;
  for (int k = 0; k < 100000 && chosen == nullptr; ++k) {
    void* p = std::malloc(before.size);
    if (reinterpret_cast<std::uintptr_t>(p) % kPage == kMisreadOffset) {
      chosen = p;
    } else {
      held.emplace_back(p, &std::free);
    }
  }
  if (chosen == nullptr) {
    return Fail("no allocation started 16 bytes into a page");
  }
  std::free(chosen);

  // The first routine on this thread makes the block and keeps the error.
  const velmora::Status status = (*library)->Out(0x378, 0);
  const TlsBlock after = BlockOf("/recording/libportio.so");
  held.clear();
  if (status || status.error().find(message) == std::string::npos) {
    return Fail("the port library did not keep PORTIO_FAIL's message as its error");
  }
  if (after.data != chosen) {
    return Fail("the thread-local block is not where the test placed it");
  }
  // Checked now, while the library holds its error text; the check at exit
  // comes after the thread's variables are gone.
  if (__lsan_do_recoverable_leak_check() != 0) {
    return Fail("the leak check took what the thread-local block holds for a leak");
  }
  return 0;
}
