// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/twitch/channel.h"
#include "features/twitch/polls.h"
#include "features/twitch/rewards.h"
#include "features/twitch/session.h"

namespace twitch {

// Ties each command name to its handler, which is a template argument, so a missing handler fails
// at build time. The keys name the handler's parameters in order, leaving out the SharedState
// reference: for end_poll, "pollId" fills the string and "showResults" the bool. The names and
// keys are what callers send, so changing one here means changing the callers too.
void registerCommands(commands::Registry& r) {
  // Twitch sign-in and session: broadcaster and bot account
  r.async<&twitch::connect_twitch>("connect_twitch", {});
  r.async<&twitch::restore_twitch>("restore_twitch", {});
  r.async<&twitch::disconnect_twitch>("disconnect_twitch", {});
  r.async<&twitch::get_twitch_status>("get_twitch_status", {});
  r.async<&twitch::connect_twitch_bot>("connect_twitch_bot", {});
  r.async<&twitch::restore_twitch_bot>("restore_twitch_bot", {});
  r.async<&twitch::disconnect_twitch_bot>("disconnect_twitch_bot", {});
  // This handler takes no SharedState and returns a bare status instead of a Result, so async has
  // to accept both forms.
  r.async<&twitch::get_twitch_bot_status>("get_twitch_bot_status", {});

  // Twitch channel: channel information and delay, stream information, categories and clips
  r.async<&twitch::get_channel_info>("get_channel_info", {});
  r.async<&twitch::update_channel_info>("update_channel_info", {"title", "gameId", "tags"});
  r.async<&twitch::get_divede_delay>("get_divede_delay", {});
  r.async<&twitch::set_divede_delay>("set_divede_delay", {"delaySeconds"});
  r.async<&twitch::get_divede_info>("get_divede_info", {});
  r.async<&twitch::search_categories>("search_categories", {"query"});
  r.async<&twitch::create_twitch_clip>("create_twitch_clip", {});

  // Custom rewards, redemptions, polls and predictions
  r.async<&twitch::get_custom_rewards>("get_custom_rewards", {});
  // The single key holds a whole CreateRewardRequest, so new reward fields belong in that record,
  // not in this list.
  r.async<&twitch::create_custom_reward>("create_custom_reward", {"request"});
  r.async<&twitch::update_custom_reward>("update_custom_reward", {"request"});
  r.async<&twitch::delete_custom_reward>("delete_custom_reward", {"rewardId"});
  r.async<&twitch::get_redemptions>("get_redemptions", {});
  // All three parameters are strings, so swapped keys would still compile and send the ids in the
  // wrong places.
  r.async<&twitch::update_redemption_status>("update_redemption_status", {"rewardId", "redemptionId", "status"});
  r.async<&twitch::get_polls>("get_polls", {});
  r.async<&twitch::create_poll>("create_poll", {"request"});
  r.async<&twitch::end_poll>("end_poll", {"pollId", "showResults"});
  r.async<&twitch::get_predictions>("get_predictions", {});
  r.async<&twitch::create_prediction>("create_prediction", {"request"});
  r.async<&twitch::resolve_prediction>("resolve_prediction", {"predictionId", "status", "winningOutcomeId"});
}

}  // namespace twitch
