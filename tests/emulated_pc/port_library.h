// The real libportio.so, loaded by its file name the way PortOutput finds
// it, for the checks that call its C routines themselves.
//
// channel::PortLibrary, which the programs load the library through, is
// linked into these checks too (the measurement writes through
// channel::PortOutput beside this), but it cannot stand in here: it asks
// PortLastError after every call and hands back either the value or the
// error. What these checks hold the C interface to lies below that: that a
// refused PortRead returns 0 as well as setting the error, that the error is
// cleared by the next good call, and what a bare PortOut costs against outb
// and against PortOutput's write, with PortLastError asked once per loop.
#pragma once

#include <dlfcn.h>

#include <string>

namespace emulated_pc {

class PortLibrary {
 public:
  using PortOutFn = void (*)(unsigned short, unsigned char);
  using PortLastErrorFn = const char* (*)();
  using PortReportFn = const char* (*)(const unsigned short*, unsigned);
  using PortReadFn = unsigned char (*)(unsigned short);
  using PortChangeFn = unsigned char (*)(unsigned short, unsigned char, unsigned char);

  PortLibrary() : handle_(dlopen("libportio.so", RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      error_ = dlerror();
      return;
    }
    port_out = Find<PortOutFn>("PortOut");
    last_error = Find<PortLastErrorFn>("PortLastError");
    report = Find<PortReportFn>("PortReport");
    read = Find<PortReadFn>("PortRead");
    change = Find<PortChangeFn>("PortChange");
  }
  PortLibrary(const PortLibrary&) = delete;
  PortLibrary& operator=(const PortLibrary&) = delete;
  ~PortLibrary() {
    if (handle_ != nullptr) {
      dlclose(handle_);
    }
  }

  // Why the library or a routine is missing.
  const std::string& Error() const { return error_; }

  PortOutFn port_out = nullptr;
  PortLastErrorFn last_error = nullptr;
  // Optional in a stand-in, exported by the real one.
  PortReportFn report = nullptr;
  PortReadFn read = nullptr;
  PortChangeFn change = nullptr;

 private:
  template <typename Fn>
  Fn Find(const char* name) {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) {
      error_ += (error_.empty() ? "" : "; ");
      error_ += "libportio.so exports no ";
      error_ += name;
    }
    return reinterpret_cast<Fn>(symbol);
  }

  void* handle_;
  std::string error_;
};

}  // namespace emulated_pc
