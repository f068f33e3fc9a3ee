#pragma once
// Time stamps written as RFC 3339 text ("2024-03-11T09:40:12.123456789Z", "2024-03-11T11:40:12+02:00").
#include <chrono>
#include <optional>
#include <string_view>

namespace core {

using UtcNanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// The instant the text names, with any offset; fractions beyond nanoseconds are dropped. None for
// anything else: no offset, a date that does not exist, a field out of range, trailing text. A
// leap second (":60") counts as the second after ":59".
std::optional<UtcNanos> parseRfc3339(std::string_view text);

}  // namespace core
