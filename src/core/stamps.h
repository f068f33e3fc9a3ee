#pragma once
// Time stamps as records keep them: RFC 3339 text in UTC.
#include <chrono>
#include <string>

namespace core {

// "2026-12-15T12:07:33.5+00:00" style, with the offset as +00:00 and the fraction of a second in
// 3, 6 or 9 digits, the fewest that hold it exactly; no fraction when it is zero.
std::string rfc3339(std::chrono::system_clock::time_point at);

}  // namespace core
