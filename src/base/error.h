#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

// An error is the text a person reads; every failure the tool reports is one.
struct Error {
  std::string text;
};

// No error, or the error that stopped an operation. Like Result below, it
// must not be dropped: a caller that has no use for an error says so with
// a cast to void.
class [[nodiscard]] MaybeError : public std::optional<Error> {
 public:
  using std::optional<Error>::optional;
  MaybeError(std::optional<Error> error) : std::optional<Error>(std::move(error)) {}
};

// A value, or the error that kept it from being made.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

// The reason the operating system gives for errno, in the lower-case form
// used inside our messages ("no such file or directory").
std::string SystemReason(int errnum);

// A library's or the system's message in the same lower-case form
// ("Connection refused" to "connection refused") when the system gives its
// messages in English. Windows gives them in the user's display language,
// and there a message keeps its capitals ("Zugriff verweigert").
std::string ContinuingSentence(std::string message);

// The same for a message whose language is known: only an English one
// loses the capital of its first word; acronyms such as "SSL" stay.
std::string ContinuingSentence(std::string message, bool english);

}  // namespace base
