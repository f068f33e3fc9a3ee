/*
 * Routes decoded EventSub messages to what they set off. A notification is checked for repetition,
 * decoded by subscription type and passed to the redemption or raid handler; other message types
 * are logged, and a reconnect request is also followed. A redemption is claimed, then offered in
 * turn to speech, lights, OBS scenes, chess, the word game and automations, and the first taker
 * ends the search. Timed returns run as spawned tasks, so a handler does not wait for them.
 */
#include "commands/eventsub/router.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "commands/automations/reward_mappings.h"
#include "commands/chess/game.h"
#include "commands/event_hooks/dispatch.h"
#include "commands/eventsub/client.h"
#include "commands/hue/scenes.h"
#include "commands/obs/scenes.h"
#include "commands/raid/history.h"
#include "commands/redemptions/acted_on.h"
#include "commands/redemptions/configs.h"
#include "commands/redemptions/processor.h"
#include "commands/redemptions/tts_rewards.h"
#include "commands/wordle/game.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace eventsub {
namespace {

auto logger() { return core::log("eventsub"); }

// The strings are taken by value because the task sleeps long after its starter has returned. By
// then nobody awaits a result, so a failure can only be logged.
QCoro::Task<> returnToHueScene(std::string scene_id, std::string group_id, std::uint32_t seconds) {
  co_await core::clock().sleep(std::chrono::seconds(seconds));
  logger()->info("💡 [EventSub] Duration ended, returning to Hue scene: {}", scene_id);
  auto activating = hue::activate_scene_internal(scene_id, std::move(group_id));
  if (auto done = co_await std::move(activating); !done)
    logger()->error("[EventSub] Failed to return to Hue scene: {}", done.error().text);
}

// The scene to return to is fixed when the task starts and is not looked up again after the sleep.
QCoro::Task<> returnToObsScene(std::string scene, std::uint32_t seconds) {
  co_await core::clock().sleep(std::chrono::seconds(seconds));
  logger()->info("[EventSub] Duration ended, returning to scene: {}", scene);
  auto switching = obs::switch_scene_direct(scene);
  if (auto done = co_await std::move(switching); !done)
    logger()->error("[EventSub] Failed to return to scene: {}", done.error().text);
}

// Picks the loader from the type at compile time. Every type other than SmartHomeConfig goes to
// the scene-switch loader, so a third kind of configuration needs a branch of its own.
template <class Config>
QCoro::Task<std::vector<Config>> loadConfigs() {
  // Read afresh, not through the pollers' caches; a file that cannot be read gives none.
  std::vector<Config> configs;
  if constexpr (std::is_same_v<Config, twitch::SmartHomeConfig>) {
    auto filling = twitch::fill_smart_home_configs(configs);
    co_await std::move(filling);
  } else {
    auto filling = twitch::fill_scene_switch_configs(configs);
    co_await std::move(filling);
  }
  co_return configs;
}

}  // namespace

// A plain function rather than a coroutine: it decodes the text and returns the other handler's
// task. A decoding error travels inside the result and is reported there.
QCoro::Task<core::Result<>> handle_eventsub_message(Context context, std::string text) {
  return handle_eventsub_frame(context, decode_frame(text));
}

QCoro::Task<core::Result<>> handle_eventsub_frame(Context context, core::Result<Frame> frame) {
  if (!frame)
    co_return core::fail(core::ErrorKind::BadInput, fmt::format("Failed to parse message: {}", frame.error().text));
  const EventSubMetadata& metadata = frame->message.metadata;
  const std::string& type = metadata.message_type;

  if (type == "notification") {
    // Only notifications are checked for repetition, and one without a message id goes through
    // unchecked. The check comes before decoding, so a repeat costs no further work.
    if (metadata.message_id && !context.eventsub.handled.first(*metadata.message_id, core::clock().now())) {
      logger()->info("[EventSub] Dropped a message already handled: {}", *metadata.message_id);
      co_return core::Result<>{};
    }
    // Without a subscription type there is nothing to route by; this counts as success, as does an
    // unfamiliar type further down.
    if (!metadata.subscription_type) co_return core::Result<>{};
    if (*metadata.subscription_type == kRedemptionSubscription) {
      logger()->info("[EventSub] Got redemption notification!");
      // Checked apart from decoding so that an absent event gets a different error text from a
      // malformed one.
      if (!event_of(*frame)) co_return core::fail(core::ErrorKind::BadInput, "No event in payload");
      auto event = decode_redemption(*frame);
      if (!event)
        co_return core::fail(core::ErrorKind::BadInput,
                             fmt::format("Failed to parse redemption: {}", event.error().text));
      auto routing = handle_redemption_event(context, std::move(*event));
      co_return co_await std::move(routing);
    }
    if (*metadata.subscription_type == kRaidSubscription) {
      logger()->info("[EventSub] Got incoming raid notification!");
      if (!event_of(*frame)) co_return core::fail(core::ErrorKind::BadInput, "No event in raid payload");
      auto event = decode_raid(*frame);
      if (!event)
        co_return core::fail(core::ErrorKind::BadInput,
                             fmt::format("Failed to parse raid event: {}", event.error().text));
      auto recording = handle_raid_event(std::move(*event));
      co_return co_await std::move(recording);
    }
    co_return core::Result<>{};
  }
  if (type == "session_keepalive") {
    logger()->debug("[EventSub] Keepalive received");
  } else if (type == "session_reconnect") {
    logger()->warn("[EventSub] Reconnect requested");
    // The reconnect message is read with the welcome decoder, as the new address sits in its
    // session. If decoding fails or the address is absent, the request is only logged.
    auto session = decode_welcome(*frame);
    if (session && session->session.reconnect_url) follow_reconnect(context, *session->session.reconnect_url);
  } else if (type == "revocation") {
    logger()->warn("[EventSub] Subscription revoked");
  } else {
    logger()->debug("[EventSub] Unknown message type: {}", type);
  }
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> handle_redemption_event(Context context, RedemptionEvent event) {
  logger()->info("✨ [EventSub] Redemption: {} redeemed '{}' (reward_id: {})", event.user_name, event.reward.title,
                 event.reward.id);
  // The claim comes before any feature is asked, so two deliveries of one redemption cannot both
  // get past it. Nothing below gives the claim back, even when the action fails. A redemption
  // without an id skips the check.
  if (event.id && !twitch::claim_for_action(context.redemptions, *event.id)) {
    logger()->info("[EventSub] Redemption {} was already acted on, skipping", *event.id);
    co_return core::Result<>{};
  }
  // A reference into event. The two branches that move event away return at once, so it is not
  // read after the move.
  const std::string& reward_id = event.reward.id;

  // Speech has the first say; a true answer means it took the redemption and no other feature is
  // asked.
  auto speaking = twitch::speak_tts_redemption_from_eventsub(event);
  if (co_await std::move(speaking)) co_return core::Result<>{};

  auto lights = loadConfigs<twitch::SmartHomeConfig>();
  auto lightConfigs = co_await std::move(lights);
  // config points into lightConfigs, which must stay alive until the call below has copied the
  // entry.
  if (const auto* config = twitch::find_reward_config(lightConfigs, reward_id)) {
    auto processing = process_smart_home_from_eventsub(*config, std::move(event));
    // A matching entry settles the claim: if the light switch fails, the error is returned and the
    // redemption is not offered further.
    co_return co_await std::move(processing);
  }

  auto scenes = loadConfigs<twitch::SceneSwitchConfig>();
  auto sceneConfigs = co_await std::move(scenes);
  if (const auto* config = twitch::find_reward_config(sceneConfigs, reward_id)) {
    auto processing = process_scene_switch_from_eventsub(*config, std::move(event));
    co_return co_await std::move(processing);
  }

  // The remaining claimants only answer yes or no, so a taken redemption counts as success here.
  auto chessClaim = chess::claim_redemption(reward_id, event.user_name, context.chess);
  if (co_await std::move(chessClaim)) co_return core::Result<>{};
  if (wordle::claim_redemption(reward_id, event.user_name, context.wordle)) co_return core::Result<>{};
  auto automationClaim = automations::claim_redemption(reward_id, event.user_name);
  if (co_await std::move(automationClaim)) co_return core::Result<>{};

  // Reached only when every claimant has declined. The hooks run on their own task, and their
  // failures do not come back through this result.
  auto firing = event_hooks::fire_for_unclaimed_redemption(event.user_name, reward_id, event.user_input);
  co_await std::move(firing);
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> process_smart_home_from_eventsub(twitch::SmartHomeConfig config, RedemptionEvent event) {
  logger()->info("💡 [EventSub] Processing Smart Home for: {}", event.reward.title);
  // A scene set in the configuration wins; the viewer's text is consulted only when none is set.
  auto scene = config.hue_scene_id ? config.hue_scene_id : twitch::scene_from_input(event.user_input);
  if (!scene) co_return core::fail(core::ErrorKind::BadInput, "No Hue scene specified");
  std::string group = config.hue_group_id.value_or("");
  logger()->info("💡 [EventSub] Activating Hue scene: {} for user {}", *scene, event.user_name);
  auto activating = hue::activate_scene_internal(*scene, group);
  if (auto done = co_await std::move(activating); !done) co_return core::fail(std::move(done.error()));
  logger()->info("✅ [EventSub] Hue scene activated: {}", *scene);
  // Needs both a duration and a return scene. The current light scene is not read, so with a
  // duration of 30 and no return scene the new lights simply stay.
  if (config.duration_seconds && config.return_scene_id)
    core::spawn(returnToHueScene(*config.return_scene_id, std::move(group), *config.duration_seconds),
                "EventSub light-scene return");
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> process_scene_switch_from_eventsub(twitch::SceneSwitchConfig config,
                                                               RedemptionEvent event) {
  logger()->info("🎬 [EventSub] Processing Scene Switch for: {}", event.reward.title);
  auto target = twitch::target_scene_for(config, event.user_input);
  if (!target) co_return core::fail(core::ErrorKind::BadInput, "No target scene specified");
  // Must come before the switch to learn the scene being left. A failed reading does not stop the
  // switch.
  auto asking = obs::get_current_scene_direct();
  auto current = co_await std::move(asking);
  logger()->info("[EventSub] Switching to scene: {} for user {}", *target, event.user_name);
  auto switching = obs::switch_scene_direct(*target);
  if (auto done = co_await std::move(switching); !done) co_return core::fail(std::move(done.error()));
  if (config.duration_seconds) {
    // The configured return scene comes first, then the scene read above. With a duration of 10,
    // no return scene, "Main" showing and "Dance" as target, OBS goes back to "Main" after 10
    // seconds. If that reading failed too, the target stays.
    std::optional<std::string> back = config.return_scene;
    if (!back && current) back = *current;
    if (back) core::spawn(returnToObsScene(std::move(*back), *config.duration_seconds), "EventSub scene return");
  }
  logger()->info("[EventSub] Scene switch completed successfully!");
  co_return core::Result<>{};
}

// Reports success in every case: a failure to save the history is logged, and the hooks fire
// regardless.
QCoro::Task<core::Result<>> handle_raid_event(RaidEvent event) {
  logger()->info("🚨 [EventSub] INCOMING RAID: {} raided with {} viewers!", event.from_broadcaster_user_name,
                 event.viewers);
  auto record = raid::new_raid_record("incoming", event.from_broadcaster_user_id, event.from_broadcaster_user_name,
                                      "", event.viewers);
  // The history is saved off this thread. The lambda is mutable because it moves its captured
  // record onward, which a const capture would turn into a copy.
  auto saving = core::offThread(
      [record = std::move(record)]() mutable { return raid::add_to_history(std::move(record)); });
  if (auto saved = co_await std::move(saving); saved)
    logger()->info("✅ [EventSub] Incoming raid from {} recorded!", event.from_broadcaster_user_name);
  else
    logger()->error("[EventSub] Failed to save raid history: {}", saved.error().text);

  // Starts only after the save has finished, so hooks set off by this raid run once the history
  // attempt is over.
  auto firing = event_hooks::fire_for_raid(event.from_broadcaster_user_name, event.viewers);
  co_await std::move(firing);
  co_return core::Result<>{};
}

}  // namespace eventsub
