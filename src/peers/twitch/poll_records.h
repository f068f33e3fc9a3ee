#pragma once
// Polls and predictions: the page's create requests, the records returned, the limits checked
// before anything is sent and the request bodies. The Helix answers are in helix_records.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/twitch/helix_records.h"
#include "core/json.h"
#include "core/result.h"

namespace twitch {

// What the commands return: the Helix records member for member.
struct PollChoice {
  std::string title;
  std::uint32_t votes = 0;
};
struct Poll {
  std::string id;
  std::string title;
  std::vector<PollChoice> choices;
  std::string status;
  std::uint32_t duration = 0;
  std::optional<std::string> started_at;
  std::optional<std::string> ended_at;
};
struct PredictionOutcome {
  std::string id;
  std::string title;
  std::string color;
  std::uint32_t users = 0;
  std::uint32_t channel_points = 0;
};
struct Prediction {
  std::string id;
  std::string title;
  std::vector<PredictionOutcome> outcomes;
  std::string status;
  std::uint32_t prediction_window = 0;
  std::optional<std::string> winning_outcome_id;
  std::optional<std::string> created_at;
  std::optional<std::string> ended_at;
};

Poll pollFrom(const TwitchPoll& poll);
Prediction predictionFrom(const TwitchPrediction& prediction);

struct CreatePollRequest {
  std::string title;
  std::vector<std::string> choices;
  std::uint32_t duration = 0;  // seconds
};
struct CreatePredictionRequest {
  std::string title;
  std::vector<std::string> outcomes;
  std::uint32_t prediction_window = 0;  // seconds
};

// The platform's limits, checked in this order before anything is sent: the number of choices
// (outcomes), then the duration (window), then the lengths of the texts; bounds inclusive.
inline constexpr std::size_t kPollChoicesMin = 2, kPollChoicesMax = 5;
inline constexpr std::uint32_t kPollSecondsMin = 15, kPollSecondsMax = 1800;
inline constexpr std::size_t kPredictionOutcomesMin = 2, kPredictionOutcomesMax = 10;
inline constexpr std::uint32_t kPredictionSecondsMin = 30, kPredictionSecondsMax = 1800;
// Text lengths Twitch accepts, in characters (code points), not bytes.
inline constexpr std::size_t kPollTitleMost = 60, kPollChoiceMost = 25;
inline constexpr std::size_t kPredictionTitleMost = 45, kPredictionOutcomeMost = 25;
core::Result<> checkPollLimits(const CreatePollRequest& request);
core::Result<> checkPredictionLimits(const CreatePredictionRequest& request);
// The text lengths alone, for the polls and predictions started from chat, whose durations are
// brought into range rather than refused: "Poll question must be 60 characters or fewer (this
// one has 61)", "Poll choice 'x' must be 25 characters or fewer", and the same for predictions.
core::Result<> checkPollTexts(std::string_view title, const std::vector<std::string>& choices);
core::Result<> checkPredictionTexts(std::string_view title, const std::vector<std::string>& outcomes);

// "RESOLVED" (exactly) needs a winner; any other word goes to the platform unchecked.
core::Result<> checkResolution(std::string_view status, const std::optional<std::string>& winningOutcomeId);

// The status that ends a poll: its results stay visible, or it is archived.
std::string_view endPollStatus(bool showResults);

// Bodies, members in ascending key order.
core::json::Json createPollBody(std::string_view broadcasterId, const CreatePollRequest& request);
core::json::Json endPollBody(std::string_view broadcasterId, std::string_view pollId, bool showResults);
core::json::Json createPredictionBody(std::string_view broadcasterId, const CreatePredictionRequest& request);
core::json::Json resolvePredictionBody(std::string_view broadcasterId, std::string_view predictionId,
                                       std::string_view status, const std::optional<std::string>& winningOutcomeId);

}  // namespace twitch

template <>
struct core::json::Record<twitch::PollChoice> {
  static constexpr std::string_view name = "PollChoice";
  static constexpr auto fields =
      std::make_tuple(field("title", &twitch::PollChoice::title), field("votes", &twitch::PollChoice::votes));
};
template <>
struct core::json::Record<twitch::Poll> {
  using R = twitch::Poll;
  static constexpr std::string_view name = "Poll";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("title", &R::title), field("choices", &R::choices), field("status", &R::status),
      field("duration", &R::duration), field("started_at", &R::started_at), field("ended_at", &R::ended_at));
};
template <>
struct core::json::Record<twitch::PredictionOutcome> {
  using R = twitch::PredictionOutcome;
  static constexpr std::string_view name = "PredictionOutcome";
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("title", &R::title), field("color", &R::color),
                      field("users", &R::users), field("channel_points", &R::channel_points));
};
template <>
struct core::json::Record<twitch::Prediction> {
  using R = twitch::Prediction;
  static constexpr std::string_view name = "Prediction";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("title", &R::title), field("outcomes", &R::outcomes), field("status", &R::status),
      field("prediction_window", &R::prediction_window), field("winning_outcome_id", &R::winning_outcome_id),
      field("created_at", &R::created_at), field("ended_at", &R::ended_at));
};
template <>
struct core::json::Record<twitch::CreatePollRequest> {
  using R = twitch::CreatePollRequest;
  static constexpr std::string_view name = "CreatePollRequest";
  static constexpr auto fields =
      std::make_tuple(field("title", &R::title), field("choices", &R::choices), field("duration", &R::duration));
  static constexpr ReadPolicy policy = kPageForm;
};
template <>
struct core::json::Record<twitch::CreatePredictionRequest> {
  using R = twitch::CreatePredictionRequest;
  static constexpr std::string_view name = "CreatePredictionRequest";
  static constexpr auto fields = std::make_tuple(field("title", &R::title), field("outcomes", &R::outcomes),
                                                 field("prediction_window", &R::prediction_window));
  static constexpr ReadPolicy policy = kPageForm;
};
