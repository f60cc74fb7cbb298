// An environment variable set or unset for a while, then as it was before.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

// Sets `name` to `value` (unsets it for nullptr) for the life of the object,
// or until Restore(); then gives it back the value it had, or none.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() { Restore(); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // The value from before, at once; the end then changes nothing more.
  void Restore() {
    if (restored_) {
      return;
    }
    restored_ = true;
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
  bool restored_ = false;
};

}  // namespace testing_support
