// The last failure of a stand-in port library on this thread, as
// PortLastError gives it (portio.h). Each stand-in keeps one of these
// thread_local.
#pragma once

#include <string>
#include <utility>

namespace portio {

class StandInError {
 public:
  // A call begins: nothing has failed yet.
  void Clear() { failed_ = false; }

  void Fail(std::string sentence) {
    failed_ = true;
    text_ = std::move(sentence);
  }

  // A failure without the memory for its sentence.
  void FailOutOfMemory() {
    failed_ = true;
    text_.clear();
  }

  bool failed() const { return failed_; }

  // PortLastError's answer: null when the last call went well,
  // `out_of_memory` when it failed without a sentence.
  const char* Text(const char* out_of_memory) const {
    if (!failed_) {
      return nullptr;
    }
    return text_.empty() ? out_of_memory : text_.c_str();
  }

 private:
  bool failed_ = false;
  std::string text_;
};

}  // namespace portio
