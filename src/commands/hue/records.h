/*
 * Plain value records for a light and a group, each paired with a Record specialisation that ties
 * JSON keys to its members.
 */
#pragma once
// One bridge light and one bridge group, as the page receives them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace hue {

struct Light {
  std::string id;
  std::string name;
  bool on = false;
  std::uint8_t brightness = 100;
  // Empty means that there is no value, which differs from a hue of 0; the same holds for the
  // saturation.
  std::optional<std::uint16_t> hue;
  std::optional<std::uint8_t> saturation;
  bool reachable = false;
  std::string light_type;
};

struct Room {
  std::string id;
  std::string name;
  std::vector<std::string> light_ids;
  bool on = false;
  std::uint8_t brightness = 100;
};

}  // namespace hue

// A member added to Light needs its own entry here to be among the fields. Keys are separate
// strings, so renaming a member leaves its key as it was.
template <>
struct core::json::Record<hue::Light> {
  static constexpr std::string_view name = "Light";
  static constexpr auto fields = std::make_tuple(
      field("id", &hue::Light::id), field("name", &hue::Light::name), field("on", &hue::Light::on),
      field("brightness", &hue::Light::brightness), field("hue", &hue::Light::hue),
      field("saturation", &hue::Light::saturation), field("reachable", &hue::Light::reachable),
      field("light_type", &hue::Light::light_type));
};

template <>
struct core::json::Record<hue::Room> {
  static constexpr std::string_view name = "Room";
  static constexpr auto fields = std::make_tuple(
      field("id", &hue::Room::id), field("name", &hue::Room::name), field("light_ids", &hue::Room::light_ids),
      field("on", &hue::Room::on), field("brightness", &hue::Room::brightness));
};
