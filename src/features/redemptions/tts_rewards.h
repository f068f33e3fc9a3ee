#pragma once
// Text-to-speech rewards: their configurations (TTS_REWARD_CONFIGS and "tts_reward_configs.json"
// in the hidden home folder) and the three roads by which their redemptions reach the
// text-to-speech queue: the EventSub notification, the one-round command poll_tts_redemptions and
// the background loop's pass. Each asks the platform for a reward's newest ten unfulfilled and
// then fulfilled redemptions and handles them oldest first. The rounds share
// PROCESSED_TTS_REDEMPTIONS, and share the record of acted-on redemptions with EventSub, so each
// redemption is spoken once, by whichever road takes it first: a round speaks it when it was made
// after the first round began, is at most 300 seconds old and carries text. A round still
// fulfils a redemption that EventSub spoke, where the reward says so.
#include <QCoro/QCoroTask>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "features/redemptions/records.h"
#include "features/redemptions/road.h"
#include "features/redemptions/state.h"
#include "peers/twitch/state.h"
#include "core/async.h"
#include "core/json.h"
#include "core/result.h"

namespace redemptions {

// ---- the file (blocking) ---------------------------------------------------------------------

// ~/.corvuline/tts_reward_configs.json, the folder made when missing.
core::Result<std::filesystem::path> get_tts_configs_path();
// An empty list without a file; "Failed to read TTS configs: {}", "Failed to parse TTS configs: {}".
core::Result<std::vector<TTSRewardConfig>> load_tts_reward_configs();
// "Failed to write TTS configs: {}"; a file that does not parse is set aside first.
core::Result<> save_tts_reward_configs(const std::vector<TTSRewardConfig>& configs);

// ---- commands --------------------------------------------------------------------------------

// Replaces the configuration of the same reward (the new one goes to the end) or adds it. True
// also when the save failed: the list keeps the change until exit.
QCoro::Task<bool> register_tts_reward(RedemptionsState& state, TTSRewardConfig config);
QCoro::Task<std::vector<TTSRewardConfig>> get_tts_reward_configs(RedemptionsState& state);
QCoro::Task<bool> delete_tts_reward_config(RedemptionsState& state, std::string rewardId);

// One round over the configured rewards: the texts queued, each "{user}: {text}". "Not
// authenticated", "No user ID". A reward the platform no longer knows (404) loses its
// configuration.
QCoro::Task<core::Result<std::vector<std::string>>> poll_tts_redemptions(RedemptionsState& state,
                                                                         twitch::SharedState& session);

// ---- the other roads -------------------------------------------------------------------------

// The background loop's pass, on the loop's credentials. Fails only with "No TTS configs".
QCoro::Task<core::Result<>> poll_tts_internal(RedemptionsState& state, twitch::Credentials who);

// The EventSub road, once the router has noted the redemption as acted on: false when the reward
// is no text-to-speech reward (read afresh from the file), else queues the viewer's text, starts
// the queue's processor and answers true.
QCoro::Task<bool> speak_tts_redemption_from_eventsub(RedemptionsState& state, const DeliveredRedemption& event);

// Marks the redemption taken by a round; false when a round took it already.
QCoro::Task<bool> claim_tts_redemption(RedemptionsState& state, std::string redemption_id);

// The wall clock the rounds compare redemption times with: the system's, moved on with
// core::clock() so that a test clock moves it too.
std::chrono::system_clock::time_point tts_poll_now();

}  // namespace redemptions

// All seven keys are required, in the file and from the page; an array of the seven values in this
// order stands for the object.
template <>
struct core::json::Record<redemptions::TTSRewardConfig> {
  using T = redemptions::TTSRewardConfig;
  static constexpr std::string_view name = "TTSRewardConfig";
  static constexpr auto fields =
      std::make_tuple(field("reward_id", &T::reward_id), field("reward_title", &T::reward_title),
                      field("auto_fulfill", &T::auto_fulfill), field("voice_rate", &T::voice_rate),
                      field("voice_pitch", &T::voice_pitch), field("volume", &T::volume),
                      field("profanity_filter", &T::profanity_filter));
  static constexpr ReadPolicy policy = kPageForm;
};
