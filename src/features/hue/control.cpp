/*
 * Switches, dims and colours lights and rooms on the bridge. A builder or the command itself
 * describes the request as a Change, and one of two senders carries it out: fromPage with the
 * bridge from the shared state, fromAutomation with the bridge read from the saved file. Both hand
 * path, body and failure text to `change` and log the finished line only after it succeeds.
 * Percentages are checked or clamped before the body is built, so the conversion to the bridge's
 * scale never sees more than 100. The single-light read at the end sends no change and uses the
 * automations' road.
 */
#include "features/hue/control.h"

#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "peers/hue/client.h"
#include "peers/hue/convert.h"
#include "features/hue/lights.h"
#include "core/logging.h"

namespace hue {
namespace {

using core::json::Json;
using namespace std::chrono_literals;

// An automation step waits as long as a page command for the same request.
constexpr auto kHelperTimeout = kCommandTimeout;

auto logger() { return core::log("hue"); }

// One change of a light or a group: where it goes, what it sends, its failure text and the line
// it logs when done.
struct Change {
  std::vector<std::string> path;
  Json body;
  // Still a pattern: its {} stays open here and is passed on to `change` that way. `done` differs,
  // being formatted in full when the Change is built.
  std::string failure;
  std::string done;
};

const char* onOff(bool on) { return on ? "on" : "off"; }

// Percentages reach the bridge on its scale only up to 100 %: above it the conversion gives 255,
// which the bridge refuses while still applying the rest of the change.
constexpr std::uint8_t kMostPercent = 100;

// The page's commands refuse a percentage beyond the scale.
core::Result<> checkPercent(std::string_view what, std::uint8_t percent) {
  // Zero passes as well, since the type is unsigned and needs no lower check. At 101 the caller
  // gets "Brightness must be 0 to 100 % (got 101 %)".
  if (percent <= kMostPercent) return {};
  return core::fail(core::ErrorKind::BadInput, fmt::format("{} must be 0 to 100 % (got {} %)", what, percent));
}

// Stored automations may hold a percentage beyond the scale: it counts as 100 %.
std::uint8_t clampPercent(std::string_view what, const std::string& lightId, std::uint8_t percent) {
  if (percent <= kMostPercent) return percent;
  logger()->warn("💡 [Hue] {} {}% for light {} is above 100%, using 100%", what, percent, lightId);
  return kMostPercent;
}

// The body holds "on" alone, so brightness and colour are not part of the request.
Change lightSwitch(const std::string& id, bool on) {
  return {{"lights", id, "state"},
          {{"on", on}},
          "Failed to toggle light: {}",
          fmt::format("Light {} turned {}", id, onOff(on))};
}

// "on" is true for every percentage, 0 included, so dimming to 0 is not the same request as
// switching off through lightSwitch.
Change lightBrightness(const std::string& id, std::uint8_t percent) {
  return {{"lights", id, "state"},
          {{"bri", brightnessFromPercent(percent)}, {"on", true}},
          "Failed to set brightness: {}",
          fmt::format("Light {} brightness set to {}%", id, percent)};
}

Change lightColor(const std::string& id, std::uint16_t degrees, std::uint8_t percent) {
  // The body carries the converted values, while the finished line keeps the degrees and percent
  // as the caller gave them.
  return {{"lights", id, "state"},
          {{"hue", hueFromDegrees(degrees)}, {"sat", saturationFromPercent(percent)}, {"on", true}},
          "Failed to set color: {}",
          fmt::format("Light {} color set to hue={}, sat={}", id, degrees, percent)};
}

// The page's side: the bridge of the shared state, no time-out.
QCoro::Task<core::Result<>> fromPage(SharedState& state, Change c) {
  auto bridge = bridgeFromState(state);
  // Without a bridge the command ends here with that error, before a request is made.
  if (!bridge) co_return core::fail(bridge.error());
  auto sending = change(std::move(*bridge), c.path, c.body, c.failure);
  if (auto done = co_await std::move(sending); !done) co_return done;
  // The text goes in as an argument, not as the format: it contains an id from the caller, and a
  // brace in that would be read as a placeholder.
  logger()->info("{}", c.done);
  co_return core::Result<>{};
}

// The automations' side: the saved bridge, a time-out, and the body's keys in alphabetical order.
QCoro::Task<core::Result<>> fromAutomation(Change c) {
  auto reading = bridgeFromFile();
  auto bridge = co_await std::move(reading);
  if (!bridge) co_return core::fail(bridge.error());
  // nlohmann::json holds object keys in a sorted map, so the copy yields them alphabetically and
  // the loop inserts them into `sorted` in that order. A colour change built as hue, sat, on
  // leaves as hue, on, sat; bri, on is already in order.
  const nlohmann::json alphabetical = c.body;
  Json sorted = Json::object();
  for (const auto& [key, value] : alphabetical.items()) sorted[key] = value;
  auto sending = change(std::move(*bridge), c.path, sorted, c.failure, kHelperTimeout);
  if (auto done = co_await std::move(sending); !done) co_return done;
  logger()->info("💡 [Hue] {}", c.done);
  co_return core::Result<>{};
}

}  // namespace

QCoro::Task<core::Result<>> hue_toggle_light(std::string lightId, bool on, SharedState& state) {
  // Not a coroutine itself: the Change has its own copies of the strings and moves into the task
  // of fromPage, so `lightId` may end when this returns. `state` stays a reference and must
  // outlive the task.
  return fromPage(state, lightSwitch(lightId, on));
}

QCoro::Task<core::Result<>> hue_set_brightness(std::string lightId, std::uint8_t brightness, SharedState& state) {
  // Checked before the bridge is looked up, so a percentage out of range is reported as such even
  // when no bridge is paired.
  if (auto checked = checkPercent("Brightness", brightness); !checked) co_return checked;
  auto setting = fromPage(state, lightBrightness(lightId, brightness));
  co_return co_await std::move(setting);
}

QCoro::Task<core::Result<>> hue_set_color(std::string lightId, std::uint16_t hueDegrees, std::uint8_t saturation,
                                          SharedState& state) {
  if (auto checked = checkPercent("Saturation", saturation); !checked) co_return checked;
  auto setting = fromPage(state, lightColor(lightId, hueDegrees, saturation));
  co_return co_await std::move(setting);
}

QCoro::Task<core::Result<>> hue_toggle_room(std::string roomId, bool on, SharedState& state) {
  // A room is addressed through the "action" of its group, where a light has "state"; the body
  // members are the same.
  return fromPage(state, {{"groups", roomId, "action"},
                          {{"on", on}},
                          "Failed to toggle room: {}",
                          fmt::format("Room {} turned {}", roomId, onOff(on))});
}

QCoro::Task<core::Result<>> hue_set_room_brightness(std::string roomId, std::uint8_t brightness, SharedState& state) {
  if (auto checked = checkPercent("Brightness", brightness); !checked) co_return checked;
  auto setting = fromPage(state, {{"groups", roomId, "action"},
                                  {{"bri", brightnessFromPercent(brightness)}, {"on", true}},
                                  "Failed to set room brightness: {}",
                                  fmt::format("Room {} brightness set to {}%", roomId, brightness)});
  co_return co_await std::move(setting);
}

QCoro::Task<core::Result<>> set_color_direct(std::string lightId, std::uint16_t hueDegrees, std::uint8_t saturation) {
  // Clamped before the Change is built, so body and log agree: 150 is logged as a warning, then
  // sent and reported as 100.
  saturation = clampPercent("Saturation", lightId, saturation);
  return fromAutomation(lightColor(lightId, hueDegrees, saturation));
}

QCoro::Task<core::Result<>> toggle_light_direct(std::string lightId, bool on) {
  return fromAutomation(lightSwitch(lightId, on));
}

QCoro::Task<core::Result<>> set_brightness_direct(std::string lightId, std::uint8_t brightness) {
  brightness = clampPercent("Brightness", lightId, brightness);
  return fromAutomation(lightBrightness(lightId, brightness));
}

QCoro::Task<core::Result<Light>> get_light_state_direct(std::string lightId) {
  auto reading = bridgeFromFile();
  auto bridge = co_await std::move(reading);
  if (!bridge) co_return core::fail(bridge.error());
  auto asking = readResource(std::move(*bridge), {"lights", lightId}, "Failed to get light state: {}",
                             "Failed to parse light response: {}", false, kHelperTimeout);
  auto answer = co_await std::move(asking);
  if (!answer) co_return core::fail(answer.error());
  // The id in the result is the one asked for; lightFrom does not look for one in the answer.
  co_return lightFrom(lightId, answer->json);
}

}  // namespace hue
