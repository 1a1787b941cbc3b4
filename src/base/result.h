// Errors as values. A `Result<T>` holds either a T or an `Error`; `Result<void>`
// holds nothing or an `Error`. The names follow std::expected so that the type
// can become an alias once the project moves to C++23.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

class [[nodiscard]] Error {
 public:
  enum class Code {
    kUnknown,
    kNotFound,
    kIO,
    kInvalidArgument,
    kTooLong,
    kCorrupt,
    kUnavailable,
  };

  Error() = default;
  Error(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  static Error NotFound(std::string msg) { return {Code::kNotFound, std::move(msg)}; }
  static Error IO(std::string msg) { return {Code::kIO, std::move(msg)}; }
  static Error Invalid(std::string msg) { return {Code::kInvalidArgument, std::move(msg)}; }
  static Error TooLong(std::string msg) { return {Code::kTooLong, std::move(msg)}; }
  static Error Corrupt(std::string msg) { return {Code::kCorrupt, std::move(msg)}; }
  static Error Unavailable(std::string msg) { return {Code::kUnavailable, std::move(msg)}; }
  // An I/O error from errno, as "<what>: <strerror>".
  static Error FromErrno(std::string_view what, int err);

  Code code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  Code code_ = Code::kUnknown;
  std::string message_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : err_(std::move(err)), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const Error& error() const { return err_; }

 private:
  Error err_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status Ok() { return {}; }

}  // namespace base
