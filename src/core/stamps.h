#pragma once
// Time stamps as records keep them: RFC 3339 text in UTC, and RFC 3339 text as peers send it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// "2026-12-15T12:07:33.5+00:00" style, with the offset as +00:00 and the fraction of a second in
// 3, 6 or 9 digits, the fewest that hold it exactly; no fraction when it is zero.
std::string rfc3339(std::chrono::system_clock::time_point at);

using UtcNanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// The instant RFC 3339 text names ("2024-03-11T09:40:12.123456789Z", "2024-03-11T11:40:12+02:00"),
// with any offset; fractions beyond nanoseconds are dropped. None for anything else: no offset, a
// date that does not exist, a field out of range, trailing text. A leap second (":60") counts as
// the second after ":59".
std::optional<UtcNanos> parseRfc3339(std::string_view text);

}  // namespace core
