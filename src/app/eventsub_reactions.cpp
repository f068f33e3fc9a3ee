/*
 * Fills three slots of the EventSub record with callables: the claimants, the fallback for an
 * unclaimed redemption and the raid reactions. Each claimant pairs a function that tries to claim
 * a redemption with one that lists reward ids. The callables that need the application's state
 * hold references into it, so it must outlive them.
 */
#include "app/eventsub_reactions.h"

#include "app/state.h"

#include <utility>

#include "features/automations/reward_mappings.h"
#include "features/automations/runner.h"
#include "features/chess/game.h"
#include "features/event_hooks/dispatch.h"
#include "features/raid/history.h"
#include "features/wordle/game.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace app {

namespace {

QCoro::Task<std::vector<std::string>> chessRewardIds(chess::SharedState& chess) {
  co_return chess::redemption_reward_ids(chess);
}

// The strings come by value so that the coroutine owns them; wordle and tag are only referred to
// and must stay valid while it runs.
QCoro::Task<bool> wordGameClaim(std::string reward_id, std::string user_name, wordle::SharedState& wordle,
                                std::string_view tag) {
  co_return wordle::claim_redemption(reward_id, user_name, wordle, tag);
}

// Gives a list of one id, or an empty list when reveal_reward_id returns nothing.
QCoro::Task<std::vector<std::string>> wordGameRewardIds(wordle::SharedState& wordle) {
  std::vector<std::string> ids;
  if (auto reveal = wordle::reveal_reward_id(wordle)) ids.push_back(std::move(*reveal));
  co_return ids;
}

QCoro::Task<> recordIncomingRaid(eventsub::RaidEvent event) {
  auto record = raid::new_raid_record("incoming", event.from_broadcaster_user_id, event.from_broadcaster_user_name, "",
                                      event.viewers);
  // The closure is mutable because moving out of a const capture would copy the record instead.
  // The event stays in the coroutine, so its user name is still there for the log after the wait.
  auto saving =
      core::offThread([record = std::move(record)]() mutable { return raid::add_to_history(std::move(record)); });
  // A failed save ends in the log; the task itself still completes normally.
  if (auto saved = co_await std::move(saving); saved)
    core::log("eventsub")->info("✅ [EventSub] Incoming raid from {} recorded!", event.from_broadcaster_user_name);
  else core::log("eventsub")->error("[EventSub] Failed to save raid history: {}", saved.error().text);
}

}  // namespace

void registerEventSubReactions(state::AppState& state) {
  auto& ev = state.eventsub;
  auto& chess = state.chess;
  auto& wordle = state.wordle;
  // Called at each event rather than once here, so the outlets are built afresh from obs and chat
  // every time.
  const auto outlets = [&obs = state.obs, &chat = state.twitch_chat] { return automations::outlets_of(obs, chat); };
  ev.claimants = {
      {[&chess](std::string reward_id, std::string user_name, std::string_view tag) {
         return chess::claim_redemption(std::move(reward_id), std::move(user_name), chess, tag);
       },
       [&chess] { return chessRewardIds(chess); }},
      {[&wordle](std::string reward_id, std::string user_name, std::string_view tag) {
         return wordGameClaim(std::move(reward_id), std::move(user_name), wordle, tag);
       },
       [&wordle] { return wordGameRewardIds(wordle); }},
      {[outlets](std::string reward_id, std::string user_name, std::string_view tag) {
         return automations::claim_redemption(outlets(), std::move(reward_id), std::move(user_name), tag);
       },
       [] { return automations::mapped_reward_ids(); }},
  };
  ev.on_unclaimed = [outlets](std::string user_name, std::string reward_id, std::optional<std::string> user_input) {
    return event_hooks::fire_for_unclaimed_redemption(outlets(), std::move(user_name), std::move(reward_id),
                                                      std::move(user_input));
  };
  ev.on_raid = {
      [](eventsub::RaidEvent event) { return recordIncomingRaid(std::move(event)); },
      [outlets](eventsub::RaidEvent event) {
        return event_hooks::fire_for_raid(outlets(), std::move(event.from_broadcaster_user_name), event.viewers);
      },
  };
}

}  // namespace app
