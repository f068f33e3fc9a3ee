#include "features/redemptions/control.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "features/eventsub/router.h"
#include "features/redemptions/polling.h"
#include "features/redemptions/tts_rewards.h"
#include "peers/twitch/api.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/lifetime.h"
#include "core/logging.h"

namespace redemptions {
namespace {

auto logger() { return core::log("redemptions"); }

// A pass that failed for a reason other than one of `quiet` (its kind has no configured reward).
void reportPass(std::string_view line, const core::Result<>& outcome, std::initializer_list<std::string_view> quiet) {
  if (outcome) return;
  const std::string& text = outcome.error().text;
  for (const auto unlogged : quiet)
    if (text.find(unlogged) != std::string::npos) return;
  logger()->debug(fmt::runtime(line), text);
}

}  // namespace

QCoro::Task<core::Result<bool>> start_eventsub(twitch::SharedState& session, eventsub::State& eventsub,
                                               RedemptionsState& redemptions) {
  auto who = twitch::credentials(session);
  if (!who) co_return core::fail(std::move(who.error()));
  core::log("eventsub")->info("[EventSub] Starting EventSub connection for user: {}", who->user_id);
  eventsub::Context context{eventsub, redemptions};
  core::spawn(
      [](eventsub::Context context, twitch::Credentials who) -> QCoro::Task<> {
        auto starting =
            eventsub::start_eventsub_connection(context, std::move(who.access_token), std::move(who.user_id),
                                                std::string(twitch::CLIENT_ID), std::move(who.limiter));
        if (auto started = co_await std::move(starting); !started)
          core::log("eventsub")->error("[EventSub] Failed to start: {}", started.error().text);
      }(context, std::move(*who)),
      "EventSub start");
  co_return true;
}

QCoro::Task<bool> is_eventsub_connected(eventsub::State& eventsub) { co_return eventsub.EVENTSUB_CONNECTED; }

QCoro::Task<core::Result<>> start_background_redemption_polling(twitch::SharedState& session, RedemptionsState& state,
                                                                eventsub::State& eventsub) {
  if (state.BACKGROUND_POLLING_ACTIVE) {
    logger()->info("🔄 [BackgroundPolling] Already running, skipping start");
    co_return core::Result<>{};
  }
  auto who = twitch::credentials(session);
  if (!who) co_return core::fail(std::move(who.error()));
  who->caller = twitch::Caller::Polling;
  state.BACKGROUND_TWITCH_CREDS = std::move(*who);
  state.BACKGROUND_POLLING_ACTIVE = true;
  // A loop of an earlier start still winding down ends at its next look.
  state.pollingRun.renew();
  logger()->info("🚀 [BackgroundPolling] Starting background redemption polling (3s interval)");
  core::spawn(background_polling_loop(core::Kept(state, state.pollingRun), core::keep(eventsub), eventsub.claimants),
              "background redemption polling");
  co_return core::Result<>{};
}

QCoro::Task<> stop_background_redemption_polling(RedemptionsState& state) {
  state.BACKGROUND_POLLING_ACTIVE = false;
  logger()->info("⏹️ [BackgroundPolling] Stopped background redemption polling");
  co_return;
}

bool is_background_polling_active(RedemptionsState& state) { return state.BACKGROUND_POLLING_ACTIVE; }

QCoro::Task<> background_polling_loop(core::Kept<RedemptionsState> run_of, core::Kept<eventsub::State> eventsub,
                                      eventsub::Claimants claimants) {
  // A stop, a newer loop or the end of either record ends this one; none of them is waited for.
  const auto mayGoOn = [&] { return run_of && eventsub && run_of->BACKGROUND_POLLING_ACTIVE; };
  RedemptionsState& state = *run_of;  // touched only after mayGoOn() found it there
  const auto record = state.lifetime.view();
  logger()->info("🚀 [BackgroundPolling] Starting comprehensive polling loop (3s interval)");
  logger()->info("   → Smart Home redemptions");
  logger()->info("   → Scene Switch redemptions");
  logger()->info("   → TTS redemptions");
  PollingRun run{state, twitch::Credentials({}, {}, nullptr), false, claimants};  // each cycle sets `who`
  run.record = state.lifetime.view();
  while (mayGoOn()) {
    if (!state.BACKGROUND_TWITCH_CREDS) {
      logger()->info("⚠️ [BackgroundPolling] No credentials available, stopping");
      state.BACKGROUND_POLLING_ACTIVE = false;
      break;
    }
    run.who = *state.BACKGROUND_TWITCH_CREDS;
    const auto cycleBegan = core::clock().now();

    auto lightPass = poll_redemptions_internal(run);
    const auto lights = co_await std::move(lightPass);
    if (!mayGoOn()) break;
    reportPass("[BackgroundPolling] Smart home poll: {}", lights,
               {"No smart home configs", "No scene switch configs", "No TTS"});

    auto scenePass = poll_scene_switch_internal(run);
    const auto scenes = co_await std::move(scenePass);
    if (!mayGoOn()) break;
    reportPass("[BackgroundPolling] Scene switch poll: {}", scenes, {"No scene switch configs"});

    // Pass T, the text-to-speech rewards: last in the cycle, before the pause.
    auto ttsPass = poll_tts_internal(state, run.who);
    const auto tts = co_await std::move(ttsPass);
    if (!mayGoOn()) break;
    reportPass("[BackgroundPolling] TTS poll: {}", tts, {"No TTS configs", "empty"});

    // Pass R, the chess, word-game and automation rewards, which EventSub's router offers a
    // redemption to after the three kinds above.
    auto rewardPass = poll_reward_actions_internal(run);
    const auto rewards = co_await std::move(rewardPass);
    if (!mayGoOn()) break;
    reportPass("[BackgroundPolling] Game and automation rewards poll: {}", rewards, {"No game or automation rewards"});

    // The pauses end with the record (a newer run leaves this one to end at its next look).
    auto pendingSleep = core::clock().sleep(kPollingPause, record);
    co_await std::move(pendingSleep);
    // Pause by pause, so that EventSub going down brings the next cycle within one pause.
    while (mayGoOn() && eventsub->EVENTSUB_CONNECTED && core::clock().now() - cycleBegan < kSafetySweep) {
      auto pause = core::clock().sleep(kPollingPause, record);
      co_await std::move(pause);
    }
  }
  logger()->info("🛑 [BackgroundPolling] Polling loop ended");
}

}  // namespace redemptions
