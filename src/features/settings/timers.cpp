/*
 * Stores the page's timers value as JSON text and gives it back, without checking its shape.
 * Saving sorts the keys of every object first, at each depth, so the same members give the same
 * text whatever order they arrived in. Loading takes an absent file as an empty array and marks
 * only text that does not parse as BadInput.
 */
#include "features/settings/timers.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "features/settings/app_support.h"
#include "core/files.h"

namespace settings {
namespace {

using core::json::Json;

// The same value with every object's members in ascending byte order of their keys
// (std::string compares as unsigned bytes).
Json sortedKeys(const Json& value) {
  if (value.is_object()) {
    // Pointers spare a copy of each key and subtree during the sort; they stay valid because value
    // is not changed while the list lives.
    std::vector<std::pair<const std::string*, const Json*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
    // Byte order puts capitals first: the keys "b", "a", "B" come out as "B", "a", "b".
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    Json out = Json::object();
    // Inserting in sorted order gives the right text even where the object type keeps insertion
    // order.
    for (const auto& [key, member] : members) out[*key] = sortedKeys(*member);
    return out;
  }
  if (value.is_array()) {
    // The order of an array is part of its value, so items keep their places and only objects
    // inside them are sorted.
    Json out = Json::array();
    for (const auto& item : value) out.push_back(sortedKeys(item));
    return out;
  }
  return value;
}

}  // namespace

std::string timersText(const Json& timers) { return core::json::dumpPretty(sortedKeys(timers)); }

core::Result<Json> load_timers() {
  auto folder = appSupportFolder();
  if (!folder) return core::fail(folder.error());
  const auto path = *folder / "timers.json";
  auto text = core::files::readIfExists(path);
  if (!text) return core::fail("Failed to read timers file: " + text.error().text);
  if (!*text) return Json::array();
  auto value = core::json::parse(**text);
  if (!value) return core::fail(core::ErrorKind::BadInput, "Failed to parse timers: " + value.error().text);
  return std::move(*value);
}

core::Result<> save_timers(Json timers) {
  auto folder = appSupportFolder();
  if (!folder) return core::fail(folder.error());
  std::error_code ec;
  // Loading does not create the folder, so the first save may have to.
  if (!std::filesystem::exists(*folder, ec)) {
    std::filesystem::create_directories(*folder, ec);
    if (ec) return core::fail("Failed to create directory: " + ec.message());
  }
  // The file holds whatever JSON value the page saved: only text that is not JSON is damaged.
  const core::files::Options file{.check = core::files::holds<Json>()};
  if (auto written = core::files::writeWhole(*folder / "timers.json", timersText(timers), file); !written)
    return core::fail("Failed to write timers file: " + written.error().text);
  return {};
}

}  // namespace settings
