/*
 * Routes a delivered redemption to the first kind of reward that takes it and settles light-scene
 * redemptions on Twitch. The id is claimed first, then speech, lights and scene switches are tried
 * in turn. Lights are activated and settled here, while a scene switch is only queued, together
 * with the credentials its later settlement needs. Settlement depends throughout on the listed
 * status being unfulfilled and on credentials being present.
 */
#include "features/redemptions/road.h"

#include <QString>

#include <type_traits>
#include <utility>
#include <vector>

#include "features/redemptions/acted_on.h"
#include "features/redemptions/configs.h"
#include "features/redemptions/light_stack.h"
#include "features/redemptions/listing.h"
#include "features/redemptions/processed.h"
#include "features/redemptions/processor.h"
#include "features/redemptions/tts_rewards.h"
#include "core/logging.h"

namespace redemptions {
namespace {

auto events() { return core::log("eventsub"); }

// Answers whether the reward has a configuration of this kind. The cache stays locked while it is
// filled and searched, and only the null test leaves the function, because the found pointer
// refers into the guarded list. The lock is gone once the caller resumes, so the configuration may
// change before it is acted on.
template <class Config>
QCoro::Task<bool> configured(core::AsyncGuarded<std::vector<Config>>& cache, const std::string& rewardId) {
  auto pendingConfigs = cache.lock();
  auto configs = co_await std::move(pendingConfigs);
  // The else branch serves every type other than SmartHomeConfig, so a third kind of configuration
  // needs its own branch here.
  if constexpr (std::is_same_v<Config, SmartHomeConfig>) {
    auto filling = fill_smart_home_configs(*configs);
    co_await std::move(filling);
  } else {
    auto filling = fill_scene_switch_configs(*configs);
    co_await std::move(filling);
  }
  co_return find_reward_config(*configs, rewardId) != nullptr;
}

// Takes the redemption for its kind; false (and logged) when a road acted on it before, also
// before a restart. One without an id cannot be told apart and is always taken.
QCoro::Task<bool> takeDelivered(RedemptionsState& state, HandledKind kind, const DeliveredRedemption& redemption) {
  if (!redemption.id) co_return true;
  // take_delivered_redemption has already passed this id to claim_for_action, hence notedAlready.
  auto taking = take_redemption(state, kind, *redemption.id, /*notedAlready=*/true);
  if (co_await std::move(taking)) co_return true;
  events()->info("[EventSub] Redemption {} was already acted on, skipping", *redemption.id);
  co_return false;
}

}  // namespace

// Upper case matters because the status is compared with kUnfulfilled: "fulfilled" becomes
// "FULFILLED" and is not settled, while a missing status counts as open and can be.
std::string helix_status(const std::optional<std::string>& eventsub_status) {
  if (!eventsub_status) return "UNFULFILLED";
  return QString::fromStdString(*eventsub_status).toUpper().toStdString();
}

SwitchTerms viewer_switch_terms(const std::string& status, std::optional<twitch::Credentials> who) {
  SwitchTerms terms;
  // One Twitch lists as fulfilled skipped its request queue: it can be neither fulfilled nor
  // refunded.
  if (status == kUnfulfilled) terms.settle = std::move(who);
  return terms;
}

// Takes its arguments by value, so they outlive the caller's temporaries across the awaits. The
// ids are copied into the activation because the settlement afterwards still needs them. A failed
// refund or fulfilment is logged and leaves the returned result as the activation gave it.
QCoro::Task<core::Result<std::string>> act_on_light_redemption(RedemptionsState& state, std::string reward_id,
                                                               std::string redemption_id, std::string user_name,
                                                               std::optional<std::string> user_input,
                                                               std::string status,
                                                               std::optional<twitch::Credentials> who,
                                                               std::string tag) {
  auto processing = process_smart_home_internal(state, redemption_id, reward_id, user_name, std::move(user_input));
  auto scene = co_await std::move(processing);
  if (!scene) {
    // An automatically fulfilled reward is refunded when the bridge did not make the change.
    if (status == kUnfulfilled && who && !redemption_id.empty()) {
      // The activation's error takes part in the decision, so not every failure need lead to a
      // refund.
      auto deciding = light_refund_due(state, reward_id, scene.error());
      if (co_await std::move(deciding)) {
        auto refunding =
            update_redemption_status_internal(*who, std::move(reward_id), std::move(redemption_id), "CANCELED");
        if (auto refunded = co_await std::move(refunding); !refunded)
          core::log("redemptions")->warn("⚠️ {} Failed to cancel: {}", tag, refunded.error());
      }
    }
    co_return scene;
  }
  // Light scenes are fulfilled whatever the reward's `auto_fulfill` says; the platform refuses to
  // change a redemption it lists as fulfilled.
  if (status == kUnfulfilled && who && !redemption_id.empty()) {
    auto marking = update_redemption_status_internal(*who, std::move(reward_id), std::move(redemption_id), "FULFILLED");
    if (auto marked = co_await std::move(marking); !marked)
      core::log("redemptions")->warn("⚠️ {} Failed to fulfill: {}", tag, marked.error());
  }
  co_return scene;
}

QCoro::Task<core::Result<bool>> RedemptionsState::take_delivered(eventsub::RedemptionEvent event,
                                                                 std::optional<eventsub::Credentials> settling) {
  // Filled by position: the fields are mostly strings, so a changed order in DeliveredRedemption
  // would still compile and mix them up.
  DeliveredRedemption redemption{event.id,        event.reward.id,  event.reward.title,
                                 event.user_name, event.user_input, helix_status(event.status)};
  // Without settling credentials this stays empty: the redemption is still acted on, but neither
  // fulfilled nor refunded.
  std::optional<twitch::Credentials> who;
  if (settling) who = twitch::Credentials{settling->access_token, settling->broadcaster_user_id, settling->limiter};
  auto taking = take_delivered_redemption(*this, std::move(redemption), std::move(who));
  co_return co_await std::move(taking);
}

// Records the id under RewardAction, the kind take_delivered_redemption looks up through
// handled_before. The answer of take_redemption is dropped because only the record matters here.
QCoro::Task<> RedemptionsState::note_claimed(std::string redemption_id) {
  auto noting = take_redemption(*this, HandledKind::RewardAction, std::move(redemption_id), /*notedAlready=*/true);
  co_await std::move(noting);
}

QCoro::Task<core::Result<bool>> take_delivered_redemption(RedemptionsState& state, DeliveredRedemption redemption,
                                                          std::optional<twitch::Credentials> who) {
  if (redemption.id) {
    // Claimed before the first await, so a second delivery of the same id that arrives while this
    // one is suspended finds it taken.
    const bool first = claim_for_action(state, *redemption.id);
    // A game or automation reward's redemption acted on before a restart is in no memory record.
    auto checking = handled_before(state, HandledKind::RewardAction, *redemption.id);
    const bool before = co_await std::move(checking);
    if (!first || before) {
      events()->info("[EventSub] Redemption {} was already acted on, skipping", *redemption.id);
      co_return true;
    }
  }

  // The order decides when a reward is configured for several kinds: once speech takes the
  // redemption, neither lights nor scenes see it.
  auto speaking = speak_tts_redemption_from_eventsub(state, redemption);
  if (co_await std::move(speaking)) co_return true;

  auto lights = configured(state.SMART_HOME_CONFIGS, redemption.reward_id);
  if (co_await std::move(lights)) {
    events()->info("💡 [EventSub] Processing Smart Home for: {}", redemption.reward_title);
    auto taking = takeDelivered(state, HandledKind::SmartHome, redemption);
    if (!co_await std::move(taking)) co_return true;
    // A missing id becomes an empty string, which act_on_light_redemption activates but does not
    // settle. If activation fails, the id stays claimed, so a repeated delivery does not try
    // again.
    auto acting = act_on_light_redemption(state, redemption.reward_id, redemption.id.value_or(""), redemption.user_name,
                                          redemption.user_input, redemption.status, std::move(who), "[EventSub]");
    auto scene = co_await std::move(acting);
    if (!scene) co_return core::fail(std::move(scene.error()));
    events()->info("✅ [EventSub] Hue scene activated: {}", *scene);
    co_return true;
  }

  auto scenes = configured(state.SCENE_SWITCH_CONFIGS, redemption.reward_id);
  if (co_await std::move(scenes)) {
    events()->info("🎬 [EventSub] Processing Scene Switch for: {}", redemption.reward_title);
    auto taking = takeDelivered(state, HandledKind::SceneSwitch, redemption);
    if (!co_await std::move(taking)) co_return true;
    // Success means queued, not shown. The credentials are still intact here because the light
    // branch, which moves them, returns on every path.
    auto queueing =
        process_scene_switch_internal(state, redemption.id.value_or(""), redemption.reward_id, redemption.user_name,
                                      redemption.user_input, viewer_switch_terms(redemption.status, std::move(who)));
    auto scene = co_await std::move(queueing);
    if (!scene) co_return core::fail(std::move(scene.error()));
    events()->info("[EventSub] Queued scene switch to {} for user {}", *scene, redemption.user_name);
    co_return true;
  }
  // The claim made above stands, so a second delivery of the same id answers true instead of
  // reaching this line.
  co_return false;
}

}  // namespace redemptions
