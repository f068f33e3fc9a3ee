#pragma once
// The system's result type: a value, or an error. The error's text is a short English sentence for
// the streamer and the only part the page sees; its kind and the peer's status let the program
// itself tell failures apart without reading the text.
#include <fmt/format.h>

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace core {

enum class ErrorKind {
  Failed,        // nothing more specific is known
  NotConnected,  // the peer's session is not up
  Refused,       // the peer answered and said no (its status code is in `status`)
  Transport,     // the request did not get through, or the answer did not come back whole
  TimedOut,      // no answer in time
  BadInput,      // arguments, a file or an answer that does not read as it must
  NotFound,      // what was asked for does not exist
};

struct Error {
  ErrorKind kind = ErrorKind::Failed;
  int status = 0;  // the peer's status code where there is one, else 0
  std::string text;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error{ErrorKind::Failed, 0, std::move(text)});
}
inline std::unexpected<Error> fail(ErrorKind kind, std::string text, int status = 0) {
  return std::unexpected<Error>(Error{kind, status, std::move(text)});
}
// Passes an error on as it is, kind and status included.
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// An error prints as its text, in logs and in test messages alike.
inline std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.text; }

}  // namespace core

template <>
struct fmt::formatter<core::Error> : fmt::formatter<std::string_view> {
  auto format(const core::Error& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.text, ctx);
  }
};
