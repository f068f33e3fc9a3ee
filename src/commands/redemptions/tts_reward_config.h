#pragma once
// A text-to-speech reward: a channel-point reward whose redemptions carry a viewer's text that is
// read aloud. One configuration per reward id.
#include <string>
#include <tuple>

#include "core/json.h"

namespace twitch {

struct TTSRewardConfig {
  std::string reward_id;
  std::string reward_title;  // passed on with every message queued for the reward
  // The polling rounds mark an unfulfilled redemption fulfilled once its text has been spoken.
  bool auto_fulfill = false;
  // The reward's own voice choices: stored and answered, not used by the rounds.
  float voice_rate = 0.5f;
  float voice_pitch = 1.0f;
  float volume = 1.0f;
  bool profanity_filter = false;

  bool operator==(const TTSRewardConfig&) const = default;
};

}  // namespace twitch

// All seven keys are required, in the file and from the page; an array of the seven values in this
// order stands for the object.
template <>
struct core::json::Record<twitch::TTSRewardConfig> {
  using T = twitch::TTSRewardConfig;
  static constexpr std::string_view name = "TTSRewardConfig";
  static constexpr auto fields = std::make_tuple(
      field("reward_id", &T::reward_id), field("reward_title", &T::reward_title),
      field("auto_fulfill", &T::auto_fulfill), field("voice_rate", &T::voice_rate),
      field("voice_pitch", &T::voice_pitch), field("volume", &T::volume),
      field("profanity_filter", &T::profanity_filter));
  static constexpr ReadPolicy policy = kPageForm;
};
