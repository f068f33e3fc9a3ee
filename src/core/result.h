#pragma once
// The system's result type: a value, or a short English sentence for the streamer.
#include <expected>
#include <string>
#include <utility>

namespace core {

template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace core
