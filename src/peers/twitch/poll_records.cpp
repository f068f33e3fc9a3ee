/*
 * Checks what is to be sent to Twitch about polls and predictions, builds the request bodies and
 * copies the answers into the records the commands return. The limit checks look at counts and
 * times first and then pass the texts to the same length check that the text-only functions use,
 * so both routes give the same messages. The body builders check nothing themselves, so a caller
 * has to run the matching check first. No state is kept between calls.
 */
#include "peers/twitch/poll_records.h"

#include <fmt/format.h>

#include "core/text.h"

namespace twitch {
namespace {

using core::json::Json;

// [{"title": t}, ...] in the given order.
Json titled(const std::vector<std::string>& titles) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  Json out = Json::array();
  // The doubled braces make an object with one member, not a two-element array: "Yes" becomes
  // {"title": "Yes"}.
  for (const auto& t : titles) out.push_back(Json{{"title", t}});
  return out;
}

// What the chat and the page name the two texts of each kind.
struct TextLimits {
  // These words go into the error messages: the kind opens each one, and the piece names the
  // choice or outcome that is too long.
  std::string_view kind, piece;
  std::size_t titleMost, pieceMost;
};
constexpr TextLimits kPollTexts{"Poll", "choice", kPollTitleMost, kPollChoiceMost};
constexpr TextLimits kPredictionTexts{"Prediction", "outcome", kPredictionTitleMost, kPredictionOutcomeMost};

// Stops at the first text that is too long, the title before the pieces and those in their given
// order, so one message is returned even when several are over. Empty texts and an empty list pass
// here; the number of pieces is checked elsewhere.
core::Result<> checkTexts(const TextLimits& limits, std::string_view title, const std::vector<std::string>& pieces) {
  if (const auto length = core::characterCount(title); length > limits.titleMost)
    return core::fail(core::ErrorKind::BadInput,
                      fmt::format("{} question must be {} characters or fewer (this one has {})", limits.kind,
                                  limits.titleMost, length));
  for (const auto& piece : pieces)
    if (core::characterCount(piece) > limits.pieceMost)
      return core::fail(core::ErrorKind::BadInput, fmt::format("{} {} '{}' must be {} characters or fewer", limits.kind,
                                                               limits.piece, piece, limits.pieceMost));
  return {};
}

}  // namespace

core::Result<> checkPollTexts(std::string_view title, const std::vector<std::string>& choices) {
  return checkTexts(kPollTexts, title, choices);
}

core::Result<> checkPredictionTexts(std::string_view title, const std::vector<std::string>& outcomes) {
  return checkTexts(kPredictionTexts, title, outcomes);
}

Poll pollFrom(const TwitchPoll& p) {
  // The values are matched to the members by position, so this list must follow the order in which
  // Poll declares them. The empty braces stand for the choices, which the loop then fills in the
  // answer's order.
  Poll out{p.id, p.title, {}, p.status, p.duration, p.started_at, p.ended_at};
  for (const auto& c : p.choices) out.choices.push_back(PollChoice{c.title, c.votes});
  return out;
}

Prediction predictionFrom(const TwitchPrediction& p) {
  // Positional as well: a member added to or moved within Prediction must be added or moved here
  // too.
  Prediction out{p.id, p.title, {}, p.status, p.prediction_window, p.winning_outcome_id, p.created_at, p.ended_at};
  for (const auto& o : p.outcomes)
    out.outcomes.push_back(PredictionOutcome{o.id, o.title, o.color, o.users, o.channel_points});
  return out;
}

core::Result<> checkPollLimits(const CreatePollRequest& r) {
  // The first broken limit decides the message. The numbers in these messages are written out, so
  // a changed constant needs its message changed as well.
  if (r.choices.size() < kPollChoicesMin) return core::fail("Poll must have at least 2 choices");
  if (r.choices.size() > kPollChoicesMax) return core::fail("Poll can have at most 5 choices");
  if (r.duration < kPollSecondsMin || r.duration > kPollSecondsMax)
    return core::fail("Poll duration must be between 15 and 1800 seconds");
  return checkPollTexts(r.title, r.choices);
}

core::Result<> checkPredictionLimits(const CreatePredictionRequest& r) {
  if (r.outcomes.size() < kPredictionOutcomesMin) return core::fail("Prediction must have at least 2 outcomes");
  if (r.outcomes.size() > kPredictionOutcomesMax) return core::fail("Prediction can have at most 10 outcomes");
  if (r.prediction_window < kPredictionSecondsMin || r.prediction_window > kPredictionSecondsMax)
    return core::fail("Prediction window must be between 30 and 1800 seconds");
  return checkPredictionTexts(r.title, r.outcomes);
}

core::Result<> checkResolution(std::string_view status, const std::optional<std::string>& winningOutcomeId) {
  // Only the presence of a winner is checked, not whether the id belongs to one of the
  // prediction's outcomes.
  if (status == "RESOLVED" && !winningOutcomeId) return core::fail("Must specify winning_outcome_id when resolving");
  return {};
}

std::string_view endPollStatus(bool showResults) { return showResults ? "TERMINATED" : "ARCHIVED"; }

// Members are inserted in ascending key order, which ordered_json keeps.
Json createPollBody(std::string_view broadcasterId, const CreatePollRequest& r) {
  Json out = Json::object();
  out["broadcaster_id"] = broadcasterId;
  out["choices"] = titled(r.choices);
  out["duration"] = r.duration;
  out["title"] = r.title;
  return out;
}

Json endPollBody(std::string_view broadcasterId, std::string_view pollId, bool showResults) {
  Json out = Json::object();
  out["broadcaster_id"] = broadcasterId;
  out["id"] = pollId;
  out["status"] = endPollStatus(showResults);
  return out;
}

Json createPredictionBody(std::string_view broadcasterId, const CreatePredictionRequest& r) {
  Json out = Json::object();
  out["broadcaster_id"] = broadcasterId;
  out["outcomes"] = titled(r.outcomes);
  out["prediction_window"] = r.prediction_window;
  out["title"] = r.title;
  return out;
}

Json resolvePredictionBody(std::string_view broadcasterId, std::string_view predictionId, std::string_view status,
                           const std::optional<std::string>& winningOutcomeId) {
  Json out = Json::object();
  out["broadcaster_id"] = broadcasterId;
  out["id"] = predictionId;
  out["status"] = status;
  // Without a winner the member is left out altogether and not sent as null. It is added last to
  // keep the key order.
  if (winningOutcomeId) out["winning_outcome_id"] = *winningOutcomeId;
  return out;
}

}  // namespace twitch
