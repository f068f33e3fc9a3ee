/*
 * Reads and changes the items of a scene: their ids, names, visibility and transforms, plus source
 * screenshots and a restart of display captures. Small answer types with JSON records describe
 * just the parts of OBS's answers that are used, and call fills them. Visibility requests address
 * an item by its numeric id, so work that starts from a source name looks the id up first. Timed
 * visibility changes leave their undo to a detached task, and the restart hides and shows each
 * display capture in turn, then logs recent requests.
 */
#include "features/obs/scene_items.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "peers/obs/activity.h"
#include "peers/obs/call.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"

namespace obs {
namespace {

// Each answer type carries its own error wording: one text for an answer without data, one for
// data that lacks the expected field.
struct SceneItemId {
  static constexpr AnswerTexts texts{.noData = "No responseData in response",
                                     .unreadable = "No sceneItemId in response"};
  std::int64_t sceneItemId = 0;
};
struct NamedItem {
  std::string sourceName;
};
struct SceneItems {
  static constexpr AnswerTexts texts{.noData = "No responseData in response",
                                     .unreadable = "No sceneItems in response"};
  std::vector<NamedItem> sceneItems;
};
// One scene item as the capture restart needs it. The initial values matter: they are what remains
// for the fields that the record below marks with a default.
struct CaptureItem {
  std::string inputKind;
  std::int64_t sceneItemId = 0;
  std::string sourceName = "unknown";
};
struct CaptureItems {
  static constexpr AnswerTexts texts{.noData = "No responseData", .unreadable = "No sceneItems"};
  std::vector<CaptureItem> sceneItems;
};
// The transform stays raw JSON, so fields this code does not know about still reach the caller.
struct ItemTransform {
  static constexpr AnswerTexts texts{.noData = "No responseData in response",
                                     .unreadable = "No sceneItemTransform in response"};
  Json sceneItemTransform;
};
struct Screenshot {
  static constexpr AnswerTexts texts{.noData = "No responseData in response", .unreadable = "No imageData in response"};
  std::string imageData;
};

}  // namespace
}  // namespace obs

// The records stand outside namespace obs because a template specialisation must be declared in a
// namespace enclosing the template, here the global one. They also have to precede the first call
// that uses them, which is why obs is closed above and reopened below.
template <>
struct core::json::Record<obs::SceneItemId> {
  static constexpr std::string_view name = "SceneItemId";
  static constexpr auto fields = std::make_tuple(field("sceneItemId", &obs::SceneItemId::sceneItemId));
};
template <>
struct core::json::Record<obs::NamedItem> {
  static constexpr std::string_view name = "NamedItem";
  static constexpr auto fields = std::make_tuple(field("sourceName", &obs::NamedItem::sourceName));
};
template <>
struct core::json::Record<obs::SceneItems> {
  static constexpr std::string_view name = "SceneItems";
  static constexpr auto fields = std::make_tuple(field("sceneItems", &obs::SceneItems::sceneItems));
};
template <>
struct core::json::Record<obs::CaptureItem> {
  using T = obs::CaptureItem;
  static constexpr std::string_view name = "CaptureItem";
  // Only the id is mandatory. An item without a kind or a name can still be read, so it does not
  // spoil the whole list; the name then shows as "unknown" in the log.
  static constexpr auto fields =
      std::make_tuple(withDefault("inputKind", &T::inputKind), field("sceneItemId", &T::sceneItemId),
                      withDefault("sourceName", &T::sourceName));
};
template <>
struct core::json::Record<obs::CaptureItems> {
  static constexpr std::string_view name = "CaptureItems";
  static constexpr auto fields = std::make_tuple(field("sceneItems", &obs::CaptureItems::sceneItems));
};
template <>
struct core::json::Record<obs::ItemTransform> {
  static constexpr std::string_view name = "ItemTransform";
  static constexpr auto fields = std::make_tuple(field("sceneItemTransform", &obs::ItemTransform::sceneItemTransform));
};
template <>
struct core::json::Record<obs::Screenshot> {
  static constexpr std::string_view name = "Screenshot";
  static constexpr auto fields = std::make_tuple(field("imageData", &obs::Screenshot::imageData));
};

namespace obs {
namespace {

using namespace std::chrono_literals;

// Time a capture stays hidden before it is shown again. Captures are handled one by one, so three
// of them take at least 1.5 seconds.
constexpr auto kCapturePause = 500ms;
constexpr std::size_t kFreezeLogEntries = 30;
// Separate from kSlowAboveMs in diagnostics.h, which is 200. The comparison is strict: 100 ms is
// not marked, 101 ms is.
constexpr std::uint64_t kFreezeSlowAboveMs = 100;

auto log() { return core::log("obs"); }

const char* shown(bool visible) { return visible ? "visible" : "hidden"; }

Json enableRequest(const std::string& scene, std::int64_t id, bool enabled) {
  return Json{{"sceneName", scene}, {"sceneItemId", id}, {"sceneItemEnabled", enabled}};
}

bool isDisplayCapture(const std::string& kind) {
  return std::any_of(std::begin(kDisplayCaptureKinds), std::end(kDisplayCaptureKinds),
                     [&](std::string_view k) { return k == kind; });
}

// The newest entries of the request log, oldest of them first, as the freeze diagnosis prints them.
QCoro::Task<> printRecentActivity(std::shared_ptr<Readings> readings) {
  // The shared pointer parameter keeps the readings alive across the await, and the lock is held
  // until the last line is printed, so the entries cannot change while they are walked.
  auto pendingEntries = readings->OBS_ACTIVITY_LOG.lock();
  auto entries = co_await std::move(pendingEntries);
  const std::size_t count = std::min(entries->size(), kFreezeLogEntries);
  log()->info("📊 [OBS Diag] Recent activity at time of freeze restart ({} entries):", count);
  // Starts count entries before the end. With 45 entries it prints indexes 15 to 44; with 12 it
  // prints them all; with none the start equals the end and only the heading appears.
  for (auto it = entries->end() - static_cast<std::ptrdiff_t>(count); it != entries->end(); ++it) {
    // An entry without a duration is never marked slow. The mark is judged on duration_ms, while
    // the number printed is elapsed_ms.
    const bool slow = it->duration_ms && *it->duration_ms > kFreezeSlowAboveMs;
    log()->info("  {} | {:<30} | {}ms{}", it->timestamp, it->request_type, it->elapsed_ms, slow ? " ⚠️SLOW" : "");
  }
}

// Shared by the id command, the timed toggle and its undo. It owns its strings, so a caller may
// pass temporaries or move its own in.
QCoro::Task<core::Result<std::int64_t>> itemId(Session& session, std::string scene_name, std::string source_name) {
  auto request =
      call<SceneItemId>(session, "GetSceneItemId", Json{{"sceneName", scene_name}, {"sourceName", source_name}});
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  co_return answer->sceneItemId;
}

}  // namespace

QCoro::Task<core::Result<std::int64_t>> get_scene_item_id(std::string scene_name, std::string source_name,
                                                          SharedState& state) {
  auto asking = itemId(*state.session, std::move(scene_name), std::move(source_name));
  co_return co_await std::move(asking);
}

QCoro::Task<core::Result<std::vector<std::string>>> get_scene_items(std::string scene_name, SharedState& state) {
  auto request = call<SceneItems>(*state.session, "GetSceneItemList", Json{{"sceneName", scene_name}});
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  std::vector<std::string> names;
  // Keeps OBS's order and any duplicates, so a source placed twice in the scene is listed twice.
  // The names are moved out, as the answer is not used again.
  for (auto& item : answer->sceneItems) names.push_back(std::move(item.sourceName));
  log()->info("Scene '{}' has {} items: {}", scene_name, names.size(), core::json::dump(core::json::write(names)));
  co_return names;
}

// Shows or hides a source and can undo that later. The result covers the id lookup and the first
// change only; the undo runs after this function has returned and reports to the log.
QCoro::Task<core::Result<>> toggle_source_with_duration(Session& session, std::string scene_name,
                                                        std::string source_name, bool visible,
                                                        std::optional<std::uint32_t> duration_seconds) {
  // The names are copied here, not moved, because the log line and the undo still need them.
  auto pendingId = itemId(session, scene_name, source_name);
  auto id = co_await std::move(pendingId);
  if (!id) co_return core::fail(std::move(id.error()));
  // OBS's status is not examined: the request reached OBS, which is what counts here.
  auto request = call(session, "SetSceneItemEnabled", enableRequest(scene_name, *id, visible));
  if (auto set = co_await std::move(request); !set) co_return core::fail(std::move(set.error()));
  log()->info("Set source '{}' in scene '{}' to {}", source_name, scene_name, shown(visible));
  if (!duration_seconds) co_return core::Result<>{};

  // The lambda captures nothing and gets everything as parameters. Captures would live in the
  // temporary closure, which is gone once this statement ends, whereas parameters are kept in the
  // coroutine frame through the pause. With visible true and 10 seconds, the item is hidden 10
  // seconds later; 0 skips the pause.
  core::spawn(
      [](std::shared_ptr<Session> session, std::string scene, std::string source, bool restore,
         std::uint32_t seconds) -> QCoro::Task<> {
        if (seconds > 0) {
          auto pause = core::clock().sleep(std::chrono::seconds(seconds));
          co_await std::move(pause);
        }
        // The item may have been re-created meanwhile: look its id up again.
        auto pendingId2 = itemId(*session, scene, source);
        auto id = co_await std::move(pendingId2);
        // Without an id there is nothing to address, for example after the source was removed from
        // the scene, so the undo is given up.
        if (!id) {
          log()->error("Failed to get scene item ID for revert: {}", id.error());
          co_return;
        }
        auto request = call(*session, "SetSceneItemEnabled", enableRequest(scene, *id, restore));
        if (auto back = co_await std::move(request); back)
          log()->info("Reverted source '{}' in scene '{}' to {}", source, scene, shown(restore));
        else log()->error("Failed to revert source visibility: {}", back.error());
      }(session.shared_from_this(), std::move(scene_name), std::move(source_name), !visible, *duration_seconds),
      "source restore");
  co_return core::Result<>{};
}

QCoro::Task<core::Result<Answer>> get_scene_item_transform(std::string scene_name, std::int64_t item_id,
                                                           SharedState& state) {
  auto request = call<ItemTransform>(*state.session, "GetSceneItemTransform",
                                     Json{{"sceneName", scene_name}, {"sceneItemId", item_id}});
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  log()->debug("Current transform for scene '{}' item {}: {}", scene_name, item_id,
               core::json::dump(answer->sceneItemTransform));
  co_return Answer{std::move(answer->sceneItemTransform)};
}

// Builds the transform object from the values that are present. Position, scale and alignment are
// always set; an absent crop is left out, not written as 0, so that it does not ask for a crop
// change.
Json build_transform(double position_x, double position_y, double scale_x, double scale_y,
                     const std::optional<std::string>& bounds_type, const std::optional<std::int32_t>& crop_left,
                     const std::optional<std::int32_t>& crop_right, const std::optional<std::int32_t>& crop_top,
                     const std::optional<std::int32_t>& crop_bottom, const std::optional<double>& bounds_width,
                     const std::optional<double>& bounds_height) {
  Json t = Json::object();
  t["positionX"] = position_x;
  t["positionY"] = position_y;
  t["scaleX"] = scale_x;
  t["scaleY"] = scale_y;
  if (crop_left) t["cropLeft"] = *crop_left;
  if (crop_right) t["cropRight"] = *crop_right;
  if (crop_top) t["cropTop"] = *crop_top;
  if (crop_bottom) t["cropBottom"] = *crop_bottom;
  // Without a bounds type this is the end: bounds sizes that were passed are ignored, and the
  // alignment is 0, which is centred in OBS.
  if (!bounds_type) {
    t["alignment"] = 0;
    return t;
  }
  t["boundsType"] = *bounds_type;
  t["boundsAlignment"] = 0;
  // Scaled and stretched bounds are anchored top left (OBS's left 1 + top 4).
  const bool anchored = *bounds_type == "OBS_BOUNDS_SCALE_INNER" || *bounds_type == "OBS_BOUNDS_SCALE_OUTER" ||
                        *bounds_type == "OBS_BOUNDS_STRETCH";
  t["alignment"] = anchored ? 5 : 0;
  // Missing sizes are filled with 1.0 only for OBS_BOUNDS_NONE. For OBS_BOUNDS_SCALE_INNER with a
  // width of 1920 and no height, the result has alignment 5 and boundsWidth 1920 but no
  // boundsHeight key.
  const bool none = *bounds_type == "OBS_BOUNDS_NONE";
  if (bounds_width) t["boundsWidth"] = *bounds_width;
  else if (none) t["boundsWidth"] = 1.0;
  if (bounds_height) t["boundsHeight"] = *bounds_height;
  else if (none) t["boundsHeight"] = 1.0;
  return t;
}

QCoro::Task<core::Result<>> set_scene_item_transform(
    std::string scene_name, std::int64_t item_id, double position_x, double position_y, double scale_x, double scale_y,
    std::optional<std::string> bounds_type, std::optional<std::int32_t> crop_left,
    std::optional<std::int32_t> crop_right, std::optional<std::int32_t> crop_top,
    std::optional<std::int32_t> crop_bottom, std::optional<double> bounds_width, std::optional<double> bounds_height,
    SharedState& state) {
  Json request = Json::object();
  request["sceneName"] = scene_name;
  request["sceneItemId"] = item_id;
  request["sceneItemTransform"] = build_transform(position_x, position_y, scale_x, scale_y, bounds_type, crop_left,
                                                  crop_right, crop_top, crop_bottom, bounds_width, bounds_height);
  // Logged before the call, since the request is moved into it.
  log()->debug("SetSceneItemTransform request: {}", core::json::dump(request));
  // Unlike the visibility requests, this one passes a status check, with its own failure text.
  auto setting = call(*state.session, "SetSceneItemTransform", std::move(request),
                      {StatusCheck::Form::Coded, {}, "SetSceneItemTransform failed"});
  if (auto set = co_await std::move(setting); !set) co_return core::fail(std::move(set.error()));
  co_return core::Result<>{};
}

QCoro::Task<core::Result<std::string>> get_source_screenshot(std::string source_name, SharedState& state) {
  // A fixed 320 by 180 PNG, a 16:9 preview size. The image text is returned as OBS sent it,
  // without decoding.
  Json request = {{"sourceName", source_name}, {"imageFormat", "png"}, {"imageWidth", 320}, {"imageHeight", 180}};
  auto shooting = call<Screenshot>(*state.session, "GetSourceScreenshot", std::move(request));
  auto answer = co_await std::move(shooting);
  if (!answer) co_return core::fail(std::move(answer.error()));
  co_return std::move(answer->imageData);
}

// Hides and shows every display capture in the current scene to make it start afresh. It needs a
// connection and a known current scene, and checks both before sending anything.
QCoro::Task<core::Result<bool>> restart_display_capture(SharedState& state) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(ok.error());
  auto current = state.with([](const State& obs) { return obs.current_scene; });
  if (!current) co_return core::fail("No current scene set");
  // A copy of the scene name, so all requests go to the scene that was current at the start, even
  // if it is switched during a pause.
  const std::string scene = *current;
  log()->info("🔄 [OBS] Restarting display capture sources in scene '{}'", scene);

  auto listing = call<CaptureItems>(*state.session, "GetSceneItemList", Json{{"sceneName", scene}});
  auto items = co_await std::move(listing);
  if (!items) co_return core::fail(std::move(items.error()));

  std::uint32_t restarted = 0;
  // Works strictly in sequence: hide, wait, show, then the next item. The first failed request
  // ends the command, and later items are not touched.
  for (const auto& item : items->sceneItems) {
    // Other kinds of source are skipped, and so are negative ids.
    if (!isDisplayCapture(item.inputKind) || item.sceneItemId < 0) continue;
    log()->info("🔄 [OBS] Toggling off display capture '{}' (item {})", item.sourceName, item.sceneItemId);
    auto hiding = call(*state.session, "SetSceneItemEnabled", enableRequest(scene, item.sceneItemId, false));
    if (auto off = co_await std::move(hiding); !off) co_return core::fail(std::move(off.error()));
    auto pendingSleep = core::sleep(kCapturePause);
    co_await std::move(pendingSleep);
    auto showing = call(*state.session, "SetSceneItemEnabled", enableRequest(scene, item.sceneItemId, true));
    if (auto on = co_await std::move(showing); !on) co_return core::fail(std::move(on.error()));
    log()->info("✅ [OBS] Display capture '{}' restarted", item.sourceName);
    ++restarted;
  }

  // Finding nothing to restart is an error, so the caller can tell it from a restart that took
  // place.
  if (restarted == 0) {
    log()->warn("⚠️ [OBS] No display capture sources found in scene '{}'", scene);
    co_return core::fail(fmt::format("No display capture sources found in scene '{}'", scene));
  }
  // Awaited before returning, so the activity lines appear ahead of the closing message. It runs
  // only after at least one restart.
  auto pendingPrintRecentActivity = printRecentActivity(state.readings);
  co_await std::move(pendingPrintRecentActivity);
  log()->info("✅ [OBS] Restarted {} display capture source(s)", restarted);
  co_return true;
}

}  // namespace obs
