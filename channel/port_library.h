// The port library as every program of ours reaches it: looked up by its
// file name through the dynamic loader, so that a library of that name
// earlier on the loader path (a recording or simulated one) stands in, with
// each routine's address found once. Only PortOut is required; a stand-in
// may lack any of the others.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "portio.h"
#include "result.h"

namespace channel {

class PortLibrary {
 public:
  // Loads `name` (a bare file name: the loader's search order applies).
  static velmora::Result<std::unique_ptr<PortLibrary>> Load(
      const std::string& name = PORTIO_LIBRARY_NAME);
  ~PortLibrary();
  PortLibrary(const PortLibrary&) = delete;
  PortLibrary& operator=(const PortLibrary&) = delete;

  // Where the loader found it, for messages.
  const std::string& Path() const { return path_; }

  // PortOut; without PortLastError every write counts as done.
  velmora::Status Out(std::uint16_t port, std::uint8_t data) const;

  bool HasRead() const { return port_read_ != nullptr; }
  bool HasChange() const { return port_change_ != nullptr; }
  bool HasReport() const { return port_report_ != nullptr; }
  bool HasBases() const { return port_bases_ != nullptr; }

  // PortRead; an error that says so where the library lacks it.
  velmora::Result<std::uint8_t> Read(std::uint16_t port) const;
  // PortChange: the byte written; an error that says so where the library lacks it.
  velmora::Result<std::uint8_t> Change(std::uint16_t port, std::uint8_t clear,
                                       std::uint8_t set) const;
  // PortReport's text; an error that says so where the library lacks it.
  velmora::Result<std::string> Report(std::span<const std::uint16_t> addresses) const;
  // PortBases: element N is the base address of parportN, 0 where the kernel
  // has no parportN; empty when it knows no port. An error where the library
  // lacks it.
  velmora::Result<std::vector<std::uint16_t>> Bases() const;

 private:
  using PortOutFn = void (*)(unsigned short, unsigned char);
  using PortLastErrorFn = const char* (*)();
  using PortReportFn = const char* (*)(const unsigned short*, unsigned);
  using PortBasesFn = unsigned (*)(unsigned short*, unsigned);
  using PortReadFn = unsigned char (*)(unsigned short);
  using PortChangeFn = unsigned char (*)(unsigned short, unsigned char, unsigned char);

  explicit PortLibrary(void* handle) : handle_(handle) {}
  velmora::Status LastError() const;
  velmora::Error Lacks(const char* routine, const char* what) const;

  void* handle_;
  std::string path_;
  PortOutFn port_out_ = nullptr;
  PortLastErrorFn port_last_error_ = nullptr;
  PortReportFn port_report_ = nullptr;
  PortBasesFn port_bases_ = nullptr;
  PortReadFn port_read_ = nullptr;
  PortChangeFn port_change_ = nullptr;
};

// What a listing of the ports prints for `report`: the report, or where the
// library gives none the sentence that says why, as its answer; ending in a
// new line.
std::string ListedPorts(const velmora::Result<std::string>& report);

}  // namespace channel
