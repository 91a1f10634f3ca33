// Result<T>: a value or an Error whose text is shown or logged as it stands. Callers pass the
// error up unchanged; exceptions never cross module borders.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tessel {

// Whose fault a failure is, so that a script can act on it (a silent installation's exit status).
enum class ErrorKind {
  release,    // the release, its feed or its archives are wrong; what an error is unless told
  temporary,  // worth trying again later: no network, a timeout, a busy or failing server
  machine,    // this machine: no space, no permission, its settings, an unsettled installation
  busy,       // another installation of the product is running
};

struct Error {
  std::string message;
  // What failed and why, in full, for the log and for scripts; the message is what the user is
  // shown. Empty when the message says it all.
  std::string detail;
  ErrorKind kind = ErrorKind::release;

  const std::string& full_text() const { return detail.empty() ? message : detail; }
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(state_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  const std::string& message() const { return error_.message; }

 private:
  Error error_;
  bool failed_ = false;
};

inline Error make_error(std::string message) {
  return Error{std::move(message), {}};
}

inline Error make_error(std::string message, std::string detail) {
  return Error{std::move(message), std::move(detail)};
}

inline Error make_error(std::string message, ErrorKind kind) {
  return Error{std::move(message), {}, kind};
}

// The same failure told in other words: whose fault it is does not change.
inline Error reworded(const Error& cause, std::string message, std::string detail = {}) {
  return Error{std::move(message), std::move(detail), cause.kind};
}

}  // namespace tessel
