#pragma once
// Errors and results.
//
// A failure that reaches the user is a complete sentence: Result<T> holds a value
// or that sentence. An internal failure is an Error: a message and the chain of
// its causes, written "message: cause: cause's cause" when logged.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tirnel::runtime {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // The message followed by ": " and each cause's message, outermost first.
  std::string chain() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// The failed side of a Result, so that a Result<std::string> can tell a value from its error.
template <class E>
struct Failure {
  E error;
};

inline Failure<std::string> fail(std::string sentence) { return {std::move(sentence)}; }
inline Failure<Error> fail(Error error) { return {std::move(error)}; }
// The system's own words for an errno value.
Failure<std::string> system_failure(int error_number);

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(state_); }
  E&& take_error() { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F>
  Result(Failure<F> failure) : error_(std::in_place, std::move(failure.error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const { return *error_; }
  E&& take_error() { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

// Success or an error sentence.
using Status = Result<void>;

}  // namespace tirnel::runtime
