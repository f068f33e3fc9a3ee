#include "core/stamps.h"

#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace core {

std::string rfc3339(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  // floor, not a cast: a moment before 1970 keeps a fraction that counts forward from its second.
  const auto second = floor<seconds>(at);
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
