/*
 * Turns the bridge's JSON into Light and Room records. The small readers at the top accept a null
 * pointer or a value of the wrong type and fall back to a default, so lightFrom and roomFrom can
 * chain them without checks of their own. The two listing commands await the whole listing, then
 * convert it entry by entry, with the JSON key as the id.
 */
#include "features/hue/lights.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "peers/hue/client.h"
#include "peers/hue/convert.h"

namespace hue {
namespace {

using core::json::Json;

// The result points into `object`, so it is valid only while that JSON lives unchanged. Null
// stands alike for a null parent, a parent that is not an object and a missing key, which lets a
// missing "state" pass through the readers below.
const Json* member(const Json* object, const char* key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

std::string text(const Json* object, const char* key) {
  auto* v = member(object, key);
  return v && v->is_string() ? v->get<std::string>() : "Unknown";
}

bool flag(const Json* object, const char* key) {
  auto* v = member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

// A number written without sign, fraction or exponent.
std::optional<std::uint64_t> whole(const Json* object, const char* key) {
  auto* v = member(object, key);
  if (!v || !v->is_number_unsigned()) return std::nullopt;
  return v->get<std::uint64_t>();
}

std::uint8_t percentOf(const Json* state) {
  // Without a readable "bri" the value counts as 254 before conversion, not as 0.
  return percentFromBrightness(static_cast<std::uint8_t>(whole(state, "bri").value_or(254)));
}

// The id as a signed 32-bit decimal number; 0 when it is not one.
std::int32_t idOrder(const std::string& id) {
  std::string_view digits = id;
  bool negative = false;
  // One leading sign is taken off: "-12" leaves "12" and gives -12, while "+" alone leaves nothing
  // and gives 0.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
    return 0;
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Stopping here keeps a long id from overflowing `value`. Exactly 2^31 is let through because
    // its negative, -2147483648, still fits; the positive one is turned into 0 below.
    if (value > std::int64_t{1} << 31) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return 0;
  return static_cast<std::int32_t>(value);
}

}  // namespace

Light lightFrom(const std::string& id, const Json& light) {
  const Json* state = member(&light, "state");
  Light out;
  out.id = id;
  out.name = text(&light, "name");
  out.on = flag(state, "on");
  out.brightness = percentOf(state);
  // When the light reports no hue, the field is left as Light initialises it; saturation works the
  // same way.
  if (auto hue = whole(state, "hue")) out.hue = static_cast<std::uint16_t>(*hue);
  if (auto sat = whole(state, "sat")) out.saturation = static_cast<std::uint8_t>(*sat);
  out.reachable = flag(state, "reachable");
  out.light_type = text(&light, "type");
  return out;
}

Room roomFrom(const std::string& id, const Json& group) {
  // A group's switch and brightness are read from "action", where a light has "state".
  const Json* action = member(&group, "action");
  Room out;
  out.id = id;
  out.name = text(&group, "name");
  if (auto* lights = member(&group, "lights"); lights && lights->is_array())
    for (const auto& l : *lights)
      if (l.is_string()) out.light_ids.push_back(l.get<std::string>());
  out.on = flag(action, "on");
  out.brightness = percentOf(action);
  return out;
}

QCoro::Task<core::Result<std::vector<Light>>> hue_get_lights(SharedState& state) {
  auto reading = readListing(state, "lights", "lights");
  auto answer = co_await std::move(reading);
  if (!answer) co_return core::fail(answer.error());
  std::vector<Light> lights;
  for (auto it = answer->json.begin(); it != answer->json.end(); ++it)
    lights.push_back(lightFrom(it.key(), it.value()));
  // Numeric order puts "2" before "10". Ids that are not numbers all count as 0 and, the sort
  // being stable, keep their listed order among themselves.
  std::stable_sort(lights.begin(), lights.end(),
                   [](const Light& a, const Light& b) { return idOrder(a.id) < idOrder(b.id); });
  co_return lights;
}

QCoro::Task<core::Result<std::vector<Room>>> hue_get_rooms(SharedState& state) {
  auto reading = readListing(state, "groups", "rooms");
  auto answer = co_await std::move(reading);
  if (!answer) co_return core::fail(answer.error());
  std::vector<Room> rooms;
  for (auto it = answer->json.begin(); it != answer->json.end(); ++it) {
    auto room = roomFrom(it.key(), it.value());
    // A group also drops out when its "lights" is missing, is not a list or holds no strings,
    // since light_ids is then empty.
    if (!room.light_ids.empty()) rooms.push_back(std::move(room));
  }
  co_return rooms;
}

}  // namespace hue
