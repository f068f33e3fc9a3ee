#pragma once
// Query strings for Helix addresses. Every value is percent-encoded (everything but the
// unreserved characters), so an id holding "&", "=", "#" or a blank stays one value.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace twitch {

using QueryItems = std::vector<std::pair<std::string_view, std::string_view>>;

// "key=value&key=value", keys and values encoded, in the given order.
std::string helixQuery(const QueryItems& items);

// `path` followed by "?" and the query.
std::string withQuery(std::string_view path, const QueryItems& items);

}  // namespace twitch
