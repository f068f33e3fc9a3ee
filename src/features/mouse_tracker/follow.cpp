/*
 * Runs the follow loop and the start and stop commands over one shared record. A cycle goes from
 * pointer to smoothed point, crop, transform and OBS request, then pauses; the arithmetic sits in
 * plain functions, the waiting in coroutines. Two things keep the loop and the commands apart.
 * `run` is raised by both commands, so an older loop sees that it is no longer meant; `obs_turn`
 * is held around requests, so a late crop cannot land after a restore. The commands raise `run`
 * before they wait for the turn, and that order has to stay.
 */
#include "features/mouse_tracker/follow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "features/mouse_tracker/pointer.h"
#include "features/mouse_tracker/settings.h"
#include "peers/obs/connection.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "platform/pointer.h"

namespace mouse_tracker {
namespace {

using namespace std::chrono_literals;

constexpr auto kPause = 16ms;
auto logger() { return core::log("mouse_tracker"); }

// NaN goes first because std::clamp would hand it through, and casting it to an integer is
// undefined. Values out of range end at the int32 limits, which a double holds exactly.
std::int32_t saturated(double v) {
  if (std::isnan(v)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(v, low, high));
}

// The start and the size of the visible window along one axis.
std::pair<std::int32_t, std::int32_t> window(double centre, std::int32_t size, double zoom, double factor) {
  // Rounded down to whole pixels; the odd pixel ends up in the far crop that `rest` works out.
  // Size 1081 at zoom 2 shows 540 and crops 541 in total.
  const double visible = std::floor(static_cast<double>(size) / zoom);
  const double middle = std::round(factor * centre);
  const std::int32_t start = saturated(std::round(middle - visible / 2));
  const std::int32_t v = saturated(visible);
  const std::int32_t room = saturated(static_cast<double>(size) - visible);
  // Keeps the window inside the source by moving it, not by shrinking it. With size 1920, zoom 2
  // and factor 1, a centre of 960 gives start 480; a centre of 1900 gives 1420, which is pulled
  // back to the room of 960.
  return {std::min(std::max(start, 0), room), v};
}

// The crop on the far side: what is left of the size after the start and the window. The sum is
// taken in 64 bits because two int32 values can overflow, and a negative remainder counts as 0.
std::int32_t rest(std::int32_t size, std::int32_t start, std::int32_t visible) {
  const std::int64_t left = std::int64_t{size} - (std::int64_t{start} + visible);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<std::int32_t>::max()));
}

// A missing key and a value that is not a number give the same nullopt, so callers need one
// fallback for both.
std::optional<double> number(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Shared by the follow loop and the restore, so both address the item by the same scene name and
// id.
Json setRequest(const TrackingConfig& config, Json transform) {
  return Json{{"sceneName", config.scene_name},
              {"sceneItemId", config.scene_item_id},
              {"sceneItemTransform", std::move(transform)}};
}

// The restore of the tracked item, in the caller's OBS turn. The saved file and the original in
// memory stay when OBS does not take it, so a later start of the item still finds them.
QCoro::Task<core::Result<>> restore(SharedState& state) {
  const auto config = state.TRACKING_CONFIG.snapshot();
  const auto original = state.ORIGINAL_TRANSFORM.snapshot();
  // Without a config no item was tracked: there is nothing to send, and that counts as success.
  if (!config) {
    state.ORIGINAL_TRANSFORM.with([](auto& held) { held.reset(); });
    co_return core::Result<>{};
  }
  Json transform;
  if (original) {
    logger()->info("🖱️ Restoring saved original transform");
    // A transform as OBS reports it is not one it takes back unchanged, hence the filter before it
    // is sent.
    transform = sanitize_transform_for_restore(*original);
  } else {
    logger()->warn("🖱️ No original transform saved, resetting crop to zero");
    transform = Json{{"cropLeft", 0}, {"cropTop", 0}, {"cropRight", 0}, {"cropBottom", 0}};
  }
  auto sending = obs::send_obs_request_with_response(*state.obs, "SetSceneItemTransform",
                                                     setRequest(*config, std::move(transform)));
  auto answer = co_await std::move(sending);
  if (!answer) {
    logger()->error("🖱️ Failed to reset OBS transform: {}", answer.error().text);
    co_return core::fail(fmt::format("Could not restore the source's original transform: {}", answer.error().text));
  }
  // Reached once OBS has taken the transform. The file goes before the copy in memory, and off
  // this thread because it touches the disk.
  auto clearing = core::offThread(&clear_persisted_original);
  co_await std::move(clearing);
  logger()->info("🖱️ OBS source restored to original state");
  state.ORIGINAL_TRANSFORM.with([](auto& held) { held.reset(); });
  co_return core::Result<>{};
}

// The item's transform before tracking: the one saved by an interrupted run of this item, else
// the one OBS reports now (saved for the next run). nullopt when OBS gives none.
QCoro::Task<std::optional<Json>> fetchOriginal(obs::Session& session, const TrackingConfig& config) {
  // OBS is asked even when a saved transform exists; without its answer the saved one is not
  // looked up either.
  auto fetching = obs::send_obs_request_with_response(
      session, "GetSceneItemTransform", Json{{"sceneName", config.scene_name}, {"sceneItemId", config.scene_item_id}});
  auto answer = co_await std::move(fetching);
  if (!answer) {
    logger()->error("🖱️ Could not fetch original transform: {}", answer.error().text);
    co_return std::nullopt;
  }
  const Json& response = answer->data;
  auto data = response.is_object() ? response.find("responseData") : response.end();
  if (!response.is_object() || data == response.end()) {
    logger()->warn("🖱️ Response has no 'responseData' field");
    co_return std::nullopt;
  }
  auto current = data->is_object() ? data->find("sceneItemTransform") : data->end();
  if (!data->is_object() || current == data->end()) {
    logger()->warn("🖱️ responseData has no 'sceneItemTransform' field");
    co_return std::nullopt;
  }
  Json fresh = *current;
  // The worker gets its own copies of the config and the transform. An empty result means that
  // nothing was saved for this item and the fresh transform has just been written.
  auto settling = core::offThread([config, fresh]() -> std::optional<Json> {
    // The saved transform wins and its file is not overwritten. If a run broke off at zoom 2, OBS
    // may report cropLeft 480 while the file still says 0; saving the fresh one would make the
    // zoomed state the original.
    if (auto saved = load_persisted_original(config.scene_name, config.scene_item_id)) return saved;
    save_persisted_original(config.scene_name, config.scene_item_id, fresh);
    return std::nullopt;
  });
  auto saved = co_await std::move(settling);
  if (saved) {
    // The item still carries the crop of the interrupted run.
    logger()->warn("🖱️ Recovering unrestored original transform from a previous session");
    co_return saved;
  }
  co_return fresh;
}

// One loop per successful start, running on after the command has returned. The record can go, or
// another command can come, during any of its waits, so `kept` or `meant` is looked at again after
// each one before `state` is used.
QCoro::Task<> followLoop(core::Kept<SharedState> kept, std::uint64_t run, TrackingConfig first) {
  const auto session = kept->obs;  // held: the record may go while a request waits
  // Tests `kept` first, since the other two read through it. The flag alone would not do: a later
  // start sets it again, and the number is what tells the older loop that it is not the one meant.
  const auto meant = [&] { return kept && kept->TRACKING_ACTIVE && kept->run == run; };
  SharedState& state = *kept;  // touched only after a look that found it there
  logger()->info("🖱️ Mouse tracking started for scene '{}', item {}", first.scene_name, first.scene_item_id);
  std::uint64_t cycle = 0;
  std::uint64_t failures = 0;
  while (meant()) {
    // Taken anew each cycle, so saved settings show in the next crop without a restart.
    const auto settings = state.TRACKER_SETTINGS.snapshot();
    const auto config = state.TRACKING_CONFIG.snapshot();
    if (!config) {
      logger()->warn("No tracking config, stopping");
      break;
    }
    const Point pointer = get_mouse_position(state);
    // Smoothing builds on the previous cycle's result, so the new point is stored and read under
    // the same access.
    const Point s = state.SMOOTHED_POSITION.with([&](Point& held) {
      held = smoothed(held, pointer, settings.smooth_follow, settings.follow_speed);
      return held;
    });
    const Crop crop = crop_around(s, config->source_width, config->source_height, settings.zoom_level,
                                  platform::kSourcePixelsPerPointerUnit);
    ++cycle;
    // The first five cycles, then one in sixty, so the debug log is not flooded.
    if (cycle <= 5 || cycle % 60 == 0)
      logger()->debug("[MouseTracker] Frame {}: pointer ({:.0f}, {:.0f}), crop L{} T{} R{} B{}", cycle, s.x, s.y,
                      crop.left, crop.top, crop.right, crop.bottom);
    auto transform = follow_transform(state.ORIGINAL_TRANSFORM.snapshot(), settings, crop);
    {
      // The turn is held for this block alone. It is given back before the pause, which is when a
      // waiting start or stop can get in.
      auto pendingTurn = state.obs_turn.lock();
      auto turn = co_await std::move(pendingTurn);
      if (!kept) {
        turn.abandon();  // the turn's mutex went with the record
        co_return;
      }
      // A stop may have come while this waited. Sending now would crop the item again after its
      // restore.
      if (!meant()) break;
      auto sending = obs::send_obs_request_with_response(*session, "SetSceneItemTransform",
                                                         setRequest(*config, std::move(transform)));
      auto answer = co_await std::move(sending);
      if (!kept) {
        turn.abandon();
        co_return;
      }
      // Any answer is taken: a refused update is OBS's to report, and the next one follows.
      if (answer) {
        failures = 0;
      } else {
        // `failures` counts the ones before this, so the message adds one: the first logged is 1,
        // the next 301. A success starts the count over.
        if (failure_logged(failures))
          logger()->error("Failed to update OBS transform ({} consecutive): {}", failures + 1, answer.error().text);
        ++failures;
      }
    }
    // Begins after the answer, so a cycle lasts 16 ms plus the time of its request, and updates do
    // not pile up when OBS is slow.
    auto pause = core::clock().sleep(kPause, kept.view());
    co_await std::move(pause);
  }
  if (kept) logger()->info("🖱️ Mouse tracking stopped");
}

}  // namespace

Crop crop_around(Point centre, std::int32_t width, std::int32_t height, float zoom, double factor) {
  // Written so that NaN fails the comparison too and becomes 1; `window` therefore never divides
  // by zero or by a fraction.
  const double z = zoom >= 1.0f ? static_cast<double>(zoom) : 1.0;
  const auto [left, visibleX] = window(centre.x, width, z, factor);
  const auto [top, visibleY] = window(centre.y, height, z, factor);
  return Crop{left, top, rest(width, left, visibleX), rest(height, top, visibleY)};
}

// With speed 0.15, a pointer 100 units away is approached by 15, then by 12.75 of the remaining
// 85. The steps shrink with the distance, and speed 1 amounts to no smoothing. The share is per
// cycle, not per second, so slower cycles follow more slowly.
Point smoothed(Point held, Point pointer, bool smooth, float speed) {
  if (!smooth) return pointer;
  const double k = speed;
  return Point{held.x + k * (pointer.x - held.x), held.y + k * (pointer.y - held.y)};
}

Json follow_transform(const std::optional<Json>& original, const MouseTrackerSettings& settings, const Crop& crop) {
  const Json none = Json::object();
  const Json& o = original && original->is_object() ? *original : none;
  // Used when the original has no integer alignment. An unsigned value above the int64 maximum is
  // refused as well, since the conversion would change it.
  std::int64_t alignment = 5;
  if (auto it = o.find("alignment");
      it != o.end() && it->is_number_integer() &&
      (!it->is_number_unsigned() ||
       it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())))
    alignment = it->get<std::int64_t>();
  const double width = number(o, "width").value_or(settings.screen_width);
  const double height = number(o, "height").value_or(settings.screen_height);
  // A bound of zero or less counts as not set. An original with boundsWidth 0 and width 1280 gets
  // a box 1280 wide; one with boundsWidth 800 keeps 800.
  const auto bound = [&](const char* key, double fallback) {
    const auto v = number(o, key);
    return v && *v > 0 ? *v : fallback;
  };
  // The scale stays 1 because the bounds do the enlarging: a crop that leaves 960 by 540 fills a
  // box of 1920 by 1080 at twice its size. A smaller crop window thus reads as more zoom while the
  // item keeps its place.
  return Json{{"positionX", number(o, "positionX").value_or(0.0)},
              {"positionY", number(o, "positionY").value_or(0.0)},
              {"scaleX", 1.0},
              {"scaleY", 1.0},
              {"boundsType", "OBS_BOUNDS_SCALE_INNER"},
              {"boundsAlignment", 0},
              {"alignment", alignment},
              {"boundsWidth", bound("boundsWidth", width)},
              {"boundsHeight", bound("boundsHeight", height)},
              {"cropLeft", crop.left},
              {"cropTop", crop.top},
              {"cropRight", crop.right},
              {"cropBottom", crop.bottom}};
}

QCoro::Task<core::Result<>> start_mouse_tracking(std::string scene_name, std::int64_t scene_item_id,
                                                 std::int32_t source_width, std::int32_t source_height,
                                                 SharedState& state) {
  // Both lines run before the first wait, so a loop already under way stops sending before this
  // start gets its turn.
  state.TRACKING_ACTIVE = false;
  const auto run = ++state.run;
  auto pendingTurn2 = state.obs_turn.lock();
  auto turn = co_await std::move(pendingTurn2);
  // A later start or a stop came while this one waited for its turn: that one holds.
  if (state.run != run) co_return core::Result<>{};
  // The loop reads the settings every cycle on the event loop: they are read from disk here.
  auto loading = core::offThread([&state] { state.TRACKER_SETTINGS.get(); });
  co_await std::move(loading);
  // True when an earlier start got as far as its loop and no stop followed; a stop clears it and
  // does the restore itself.
  if (std::exchange(state.following, false)) {
    // The item tracked so far gets its own transform back before one is fetched again.
    auto restoring = restore(state);
    co_await std::move(restoring);
  }
  TrackingConfig config{std::move(scene_name), scene_item_id, source_width, source_height};
  auto fetching = fetchOriginal(*state.obs, config);
  // A failed fetch does not fail the start. With no original held, the crop is scaled into the
  // screen size from the settings, and the restore sets the crop to zero.
  if (auto original = co_await std::move(fetching)) {
    state.ORIGINAL_TRANSFORM.with([&](auto& held) { held = std::move(*original); });
    logger()->info("🖱️ Saved original transform");
  }
  // Set after the restore above, which still needs the config of the item tracked before.
  state.TRACKING_CONFIG.with([&](auto& held) { held = config; });
  const Point pointer = get_mouse_position(state);
  // Smoothing starts at the pointer, so the view does not glide in from where the last run ended.
  state.SMOOTHED_POSITION.with([&](Point& held) { held = pointer; });
  state.TRACKING_ACTIVE = true;
  state.following = true;
  // Carries the number taken at the top: if another command raised it during the waits above, the
  // loop ends at its first check without sending a crop.
  core::spawn(followLoop(core::keep(state), run, std::move(config)), "mouse follow loop");
  co_return core::Result<>{};
}

// Marks the loop as unwanted first, then waits for its request in flight, then restores, so the
// restore comes after that loop's last crop. A refusal by OBS is the command's error.
QCoro::Task<core::Result<>> stop_mouse_tracking(SharedState& state) {
  state.TRACKING_ACTIVE = false;
  ++state.run;
  state.following = false;
  logger()->info("🖱️ Mouse tracking stop requested");
  auto pendingTurn3 = state.obs_turn.lock();
  auto turn = co_await std::move(pendingTurn3);
  auto restoring = restore(state);
  co_return co_await std::move(restoring);
}

// A start in progress reads as inactive: the flag drops at its top and is set again after the
// original has been fetched.
bool is_mouse_tracking_active(SharedState& state) { return state.TRACKING_ACTIVE; }

}  // namespace mouse_tracker
