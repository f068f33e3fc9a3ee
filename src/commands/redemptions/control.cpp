/*
 * Starts and stops the background work behind channel-point redemptions: the EventSub connection
 * and a loop that polls for text-to-speech rewards. Both starts take the session's credentials
 * first and then return while the work goes on in a spawned task. The polling loop is steered
 * through RedemptionsState, by an active flag, a generation number and the stored credentials, all
 * read again each round.
 */
#include "commands/redemptions/control.h"

#include <memory>
#include <string>
#include <utility>

#include "commands/eventsub/client.h"
#include "commands/redemptions/tts_rewards.h"
#include "commands/twitch/api.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"

namespace twitch {
namespace {

auto logger() { return core::log("redemptions"); }

}  // namespace

// True means only that the connection attempt was spawned; a failure after that reaches the log,
// not the caller.
QCoro::Task<core::Result<bool>> start_eventsub(SharedState& session, eventsub::State& eventsub,
                                               RedemptionsState& redemptions, chess::SharedState& chess,
                                               wordle::SharedState& wordle) {
  auto who = credentials(session);
  if (!who) co_return core::fail(std::move(who.error()));
  core::log("eventsub")->info("[EventSub] Starting EventSub connection for user: {}", who->user_id);
  eventsub::Context context{eventsub, redemptions, chess, wordle};
  // The lambda captures nothing and takes its data as parameters on purpose: parameters are kept
  // in the coroutine's frame, whereas captures would be gone with the temporary lambda at its
  // first suspension.
  core::spawn(
      [](eventsub::Context context, Credentials who) -> QCoro::Task<> {
        auto starting = eventsub::start_eventsub_connection(context, std::move(who.access_token),
                                                            std::move(who.user_id), std::string(CLIENT_ID));
        if (auto started = co_await std::move(starting); !started)
          core::log("eventsub")->error("[EventSub] Failed to start: {}", started.error().text);
      }(context, std::move(*who)),
      "EventSub start");
  co_return true;
}

QCoro::Task<bool> is_eventsub_connected(eventsub::State& eventsub) { co_return eventsub.EVENTSUB_CONNECTED; }

QCoro::Task<core::Result<>> start_background_redemption_polling(SharedState& session, RedemptionsState& state) {
  // A start while polling is active changes nothing, the stored credentials included.
  if (state.BACKGROUND_POLLING_ACTIVE) {
    logger()->info("🔄 [BackgroundPolling] Already running, skipping start");
    co_return core::Result<>{};
  }
  auto who = credentials(session);
  if (!who) co_return core::fail(std::move(who.error()));
  state.BACKGROUND_TWITCH_CREDS = PollingCredentials{std::move(who->access_token), std::move(who->user_id)};
  state.BACKGROUND_POLLING_ACTIVE = true;
  // A loop asleep since before a stop would find the flag true again after a quick restart. With
  // the number raised from 4 to 5, the loop started with 4 ends and only the new one goes on.
  const std::uint64_t generation = ++state.pollingGeneration;
  logger()->info("🚀 [BackgroundPolling] Starting background redemption polling (3s interval)");
  core::spawn(background_polling_loop(state, generation), "background redemption polling");
  co_return core::Result<>{};
}

// Clears the flag and returns without waiting; a round under way still finishes.
QCoro::Task<> stop_background_redemption_polling(RedemptionsState& state) {
  state.BACKGROUND_POLLING_ACTIVE = false;
  logger()->info("⏹️ [BackgroundPolling] Stopped background redemption polling");
  co_return;
}

bool is_background_polling_active(RedemptionsState& state) { return state.BACKGROUND_POLLING_ACTIVE; }

QCoro::Task<> background_polling_loop(RedemptionsState& state, std::uint64_t generation) {
  // Watches whether state still exists: state owns the token, so the weak pointer expires with it.
  std::weak_ptr<const int> life = state.pollingLife;
  logger()->info("🚀 [BackgroundPolling] Starting comprehensive polling loop (3s interval)");
  while (state.BACKGROUND_POLLING_ACTIVE && state.pollingGeneration == generation) {
    if (!state.BACKGROUND_TWITCH_CREDS) {
      logger()->info("⚠️ [BackgroundPolling] No credentials available, stopping");
      state.BACKGROUND_POLLING_ACTIVE = false;
      break;
    }
    // Copied, because a new start can replace the stored credentials while this round is
    // suspended.
    const PollingCredentials who = *state.BACKGROUND_TWITCH_CREDS;
    // The rounds for light-scene and scene-switch rewards go here, before text-to-speech.
    auto ttsPass = poll_tts_internal(state, who);
    const auto tts = co_await std::move(ttsPass);
    // Leaves at once, since even the loop condition would read the destroyed state.
    if (life.expired()) co_return;
    // Nothing configured is an ordinary outcome and is not logged. It is recognised by its
    // wording, so these texts must match those of poll_tts_internal.
    if (!tts && tts.error().text.find("No TTS configs") == std::string::npos &&
        tts.error().text.find("empty") == std::string::npos)
      logger()->debug("[BackgroundPolling] TTS poll: {}", tts.error().text);
    // The pause follows the round, so rounds start further apart than the pause by the time Twitch
    // takes to answer.
    co_await core::clock().sleep(kPollingPause);
    if (life.expired()) co_return;
  }
  logger()->info("🛑 [BackgroundPolling] Polling loop ended");
}

}  // namespace twitch
