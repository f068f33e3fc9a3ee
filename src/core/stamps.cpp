/*
 * Turns RFC 3339 text into an instant in nanoseconds, and a system clock time back into such text.
 * Parsing moves one cursor, `at`, from left to right: the helpers check the next piece and step
 * past it, and the first mismatch ends the parse with nullopt. Date and time ranges are checked
 * once the whole text has been read, and the offset is then subtracted to reach UTC. Writing
 * splits the time into whole seconds and a remainder, which are formatted separately.
 */
#include "core/stamps.h"

#include <cctype>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace core {
namespace {

// Reads exactly `digits` decimal digits at `at`, moving past them.
std::optional<int> number(std::string_view text, std::size_t& at, std::size_t digits) {
  // Text that is too short fails before any digit is read. On failure the cursor stays where it
  // was.
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    if (!std::isdigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += digits;
  return value;
}

// A mismatch leaves the cursor in place, so an optional '.' can be tried without losing the
// character.
bool take(std::string_view text, std::size_t& at, char expected) {
  if (at >= text.size() || text[at] != expected) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<UtcNanos> parseRfc3339(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  auto y = number(text, at, 4);
  if (!y || !take(text, at, '-')) return std::nullopt;
  auto mo = number(text, at, 2);
  if (!mo || !take(text, at, '-')) return std::nullopt;
  auto d = number(text, at, 2);
  if (!d || at >= text.size()) return std::nullopt;
  // The standard allows a lower-case "t" and, by its note, a space.
  if (const char sep = text[at++]; sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  auto h = number(text, at, 2);
  if (!h || !take(text, at, ':')) return std::nullopt;
  auto mi = number(text, at, 2);
  if (!mi || !take(text, at, ':')) return std::nullopt;
  auto s = number(text, at, 2);
  if (!s) return std::nullopt;

  nanoseconds fraction{0};
  if (take(text, at, '.')) {
    const std::size_t start = at;
    // The first digit counts 100'000'000 ns, so ".5" gives 500'000'000. After nine digits the
    // scale is 0 and further digits add nothing.
    std::int64_t scale = 100'000'000;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      fraction += nanoseconds((text[at] - '0') * scale);
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }

  minutes offset{0};
  if (at >= text.size()) return std::nullopt;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int sign = text[at++] == '-' ? -1 : 1;
    auto oh = number(text, at, 2);
    if (!oh || !take(text, at, ':')) return std::nullopt;
    auto om = number(text, at, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // "+02:00" gives 120 minutes, so 11:40:12 local becomes 09:40:12 UTC.
    offset = minutes(sign * (*oh * 60 + *om));
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  // The date must be known to exist before sys_days converts it. A second of 60 carries over:
  // 23:59:60 becomes 00:00:00 of the next day.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  const auto local = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
  return UtcNanos(local - offset + fraction);
}

std::string rfc3339(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  // floor, not a cast: a moment before 1970 keeps a fraction that counts forward from its second.
  const auto second = floor<seconds>(at);
  // A quarter second before 1970 floors to second -1 and leaves 750'000'000, written as
  // 23:59:59.750.
  const auto nanos = duration_cast<nanoseconds>(at - second).count();
  const std::time_t whole = system_clock::to_time_t(second);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  std::string fraction;
  if (nanos % 1'000'000 == 0 && nanos != 0) fraction = fmt::format(".{:03}", nanos / 1'000'000);
  else if (nanos % 1'000 == 0 && nanos != 0) fraction = fmt::format(".{:06}", nanos / 1'000);
  else if (nanos != 0) fraction = fmt::format(".{:09}", nanos);
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}{}+00:00", utc, fraction);
}

}  // namespace core
