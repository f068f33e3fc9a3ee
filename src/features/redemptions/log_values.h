#pragma once
// How optional values show in the module's log lines: a text quoted (so an empty or padded name
// stands out), a count of seconds as it is, and an absent value as `none`.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace redemptions {

inline std::string optionalText(const std::optional<std::string>& text) {
  return text ? core::json::dump(core::json::Json(*text)) : std::string("none");
}

inline std::string optionalSeconds(const std::optional<std::uint32_t>& seconds) {
  return seconds ? std::to_string(*seconds) : std::string("none");
}

}  // namespace redemptions
