/*
 * Plain records with defaults, each followed further down by a table that pairs its JSON keys with
 * its members. The JSON layer works from these tables, as when the credentials code writes and
 * reads SavedHueConfig, so a member left out of its table does not take part in the JSON.
 */
#pragma once
// The Hue module's records as the page and the automations see them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace hue {

// One bridge light. Hue and saturation stay in the bridge's scales; brightness is a percentage.
struct Light {
  std::string id;
  std::string name;
  bool on = false;
  // A percentage, unlike the bridge's own 1..254; `percentFromBrightness` makes that conversion.
  std::uint8_t brightness = 100;
  // Empty means no value is known, which differs from 0, a valid hue; the same goes for the
  // saturation.
  std::optional<std::uint16_t> hue;
  std::optional<std::uint8_t> saturation;
  bool reachable = false;
  std::string light_type;
};

// One bridge group that holds lights, shown to the streamer as a room.
struct Room {
  std::string id;
  std::string name;
  std::vector<std::string> light_ids;
  bool on = false;
  std::uint8_t brightness = 100;
};

// The content of "hue_config.json".
struct SavedHueConfig {
  // Becomes the address of a Bridge in `bridgeFromFile` and is checked only when a URL is built
  // from it, so it may be a host name or carry a port.
  std::string bridge_ip;
  // Sent as the first path segment after "/api".
  std::string username;
};

// One element of the discovery service's answer.
struct DiscoveryResult {
  std::string id;
  // Spelled as the JSON key is; HueBridge has the shorter `ip` for the page.
  std::string internalipaddress;
};

// One discovered bridge, as the page lists it.
struct HueBridge {
  std::string id;
  std::string ip;
  std::string name;
};

// The defaults describe the unconnected state: no address and both counts zero.
struct HueStatus {
  bool connected = false;
  std::optional<std::string> bridge_ip;
  std::uint64_t lights_count = 0;
  std::uint64_t rooms_count = 0;
};

struct HueScene {
  std::string id;
  std::string name;
  // Optional, so a scene without a group is told apart from one whose group is an empty string.
  std::optional<std::string> group;
};

}  // namespace hue

// The tables stand outside namespace hue because they specialize a template of core::json, which
// is also why `field` needs no qualification. They come after the structs, whose members they
// point to.
template <>
struct core::json::Record<hue::Light> {
  static constexpr std::string_view name = "Light";
  // The string is the key outside the program and the pointer is the member inside it: renaming a
  // member leaves the JSON unchanged, while changing a string changes what readers of the JSON
  // must look for.
  static constexpr auto fields =
      std::make_tuple(field("id", &hue::Light::id), field("name", &hue::Light::name), field("on", &hue::Light::on),
                      field("brightness", &hue::Light::brightness), field("hue", &hue::Light::hue),
                      field("saturation", &hue::Light::saturation), field("reachable", &hue::Light::reachable),
                      field("light_type", &hue::Light::light_type));
};

template <>
struct core::json::Record<hue::Room> {
  static constexpr std::string_view name = "Room";
  static constexpr auto fields = std::make_tuple(field("id", &hue::Room::id), field("name", &hue::Room::name),
                                                 field("light_ids", &hue::Room::light_ids), field("on", &hue::Room::on),
                                                 field("brightness", &hue::Room::brightness));
};

template <>
struct core::json::Record<hue::SavedHueConfig> {
  static constexpr std::string_view name = "SavedHueConfig";
  // These keys are also the ones on disk, so files already saved depend on them.
  static constexpr auto fields = std::make_tuple(field("bridge_ip", &hue::SavedHueConfig::bridge_ip),
                                                 field("username", &hue::SavedHueConfig::username));
};

template <>
struct core::json::Record<hue::DiscoveryResult> {
  static constexpr std::string_view name = "DiscoveryResult";
  static constexpr auto fields = std::make_tuple(field("id", &hue::DiscoveryResult::id),
                                                 field("internalipaddress", &hue::DiscoveryResult::internalipaddress));
};

template <>
struct core::json::Record<hue::HueBridge> {
  static constexpr std::string_view name = "HueBridge";
  static constexpr auto fields = std::make_tuple(field("id", &hue::HueBridge::id), field("ip", &hue::HueBridge::ip),
                                                 field("name", &hue::HueBridge::name));
};

template <>
struct core::json::Record<hue::HueStatus> {
  static constexpr std::string_view name = "HueStatus";
  // The counts are 64-bit in the record and go out as plain members beside the optional address.
  static constexpr auto fields = std::make_tuple(
      field("connected", &hue::HueStatus::connected), field("bridge_ip", &hue::HueStatus::bridge_ip),
      field("lights_count", &hue::HueStatus::lights_count), field("rooms_count", &hue::HueStatus::rooms_count));
};

template <>
struct core::json::Record<hue::HueScene> {
  static constexpr std::string_view name = "HueScene";
  static constexpr auto fields = std::make_tuple(field("id", &hue::HueScene::id), field("name", &hue::HueScene::name),
                                                 field("group", &hue::HueScene::group));
};
