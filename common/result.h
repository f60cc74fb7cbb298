// The one form in which this code says that something may have failed: a
// Result holds either the value or the Error that stopped it. Result<> (that
// is, Status) holds nothing but whether it went well. The C interface of the
// port library keeps its own rule (portio.h); everything in C++ uses this.
#pragma once

#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace velmora {

// Why something failed, as one sentence for the user.
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T = std::monostate>
class [[nodiscard]] Result {
 public:
  // Success without a value, for Result<>.
  Result() requires std::same_as<T, std::monostate> : state_(T{}) {}
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // Only when !ok().
  const std::string& error() const { return std::get<1>(state_).message; }

  friend bool operator==(const Result&, const Result&) = default;

 private:
  std::variant<T, Error> state_;
};

using Status = Result<>;

}  // namespace velmora
