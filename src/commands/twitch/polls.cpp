#include "commands/twitch/polls.h"

#include <fmt/format.h>

#include "commands/twitch/helix.h"
#include "core/logging.h"

namespace twitch {
namespace {

auto logger() { return core::log("twitch"); }

constexpr std::string_view kPolls = "/helix/polls";
constexpr std::string_view kPredictions = "/helix/predictions";

core::Result<Credentials> session(SharedState& state) {
  return credentials(state, "Not authenticated", "No user ID");
}

// The poll and prediction commands' texts: "{failed}: {body}" for a refusal; the creates log
// the refusal with its status too.
constexpr helix::Texts kGetPolls{.transport = "Failed to get polls: {}",
                                 .refused = "Failed to get polls: {body}",
                                 .unreadable = "Failed to parse polls: {}"};
constexpr helix::Texts kCreatePoll{.transport = "Failed to create poll: {}",
                                   .refused = "Failed to create poll: {body}",
                                   .unreadable = "Failed to parse poll response: {}",
                                   .logRefusal = "Failed to create poll: {status} - {body}"};
constexpr helix::Texts kEndPoll{.transport = "Failed to end poll: {}",
                                .refused = "Failed to end poll: {body}",
                                .unreadable = "Failed to parse poll response: {}"};
constexpr helix::Texts kGetPredictions{.transport = "Failed to get predictions: {}",
                                       .refused = "Failed to get predictions: {body}",
                                       .unreadable = "Failed to parse predictions: {}"};
constexpr helix::Texts kCreatePrediction{.transport = "Failed to create prediction: {}",
                                         .refused = "Failed to create prediction: {body}",
                                         .unreadable = "Failed to parse prediction response: {}",
                                         .logRefusal = "Failed to create prediction: {status} - {body}"};
constexpr helix::Texts kResolvePrediction{.transport = "Failed to update prediction: {}",
                                          .refused = "Failed to update prediction: {body}",
                                          .unreadable = "Failed to parse prediction response: {}"};

// The first record of an answer, converted.
template <class Out, class Response, class Convert>
core::Result<Out> firstOf(const core::Result<Response>& answer, std::string_view emptyText, Convert convert) {
  if (!answer) return core::fail(answer.error());
  if (answer->data.empty()) return core::fail(std::string(emptyText));
  return convert(answer->data.front());
}

std::string broadcaster(const Credentials& who) { return core::http::query({{"broadcaster_id", who.user_id}}); }

}  // namespace

QCoro::Task<core::Result<std::vector<Poll>>> get_polls(SharedState& state) {
  auto creds = session(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  auto request =
      helix::call<TwitchPollResponse>(*creds, "GET", std::string(kPolls), broadcaster(*creds), std::nullopt, kGetPolls);
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  std::vector<Poll> out;
  for (const auto& p : answer->data) out.push_back(pollFrom(p));
  co_return out;
}

QCoro::Task<core::Result<Poll>> create_poll(SharedState& state, CreatePollRequest request) {
  auto creds = session(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  if (auto fits = checkPollLimits(request); !fits) co_return core::fail(std::move(fits.error()));
  auto body = core::json::dump(createPollBody(creds->user_id, request));
  auto creating = helix::call<TwitchPollResponse>(*creds, "POST", std::string(kPolls), "", std::move(body), kCreatePoll);
  auto answer = co_await std::move(creating);
  auto poll = firstOf<Poll>(answer, "No poll returned", pollFrom);
  if (poll) logger()->info("🗳️ Created poll: {} with {} choices", poll->title, poll->choices.size());
  co_return poll;
}

QCoro::Task<core::Result<Poll>> end_poll(SharedState& state, std::string pollId, bool showResults) {
  auto creds = session(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  auto body = core::json::dump(endPollBody(creds->user_id, pollId, showResults));
  auto ending = helix::call<TwitchPollResponse>(*creds, "PATCH", std::string(kPolls), "", std::move(body), kEndPoll);
  auto answer = co_await std::move(ending);
  auto poll = firstOf<Poll>(answer, "No poll returned", pollFrom);
  if (poll) logger()->info("🗳️ Ended poll: {}", poll->title);
  co_return poll;
}

QCoro::Task<core::Result<std::vector<Prediction>>> get_predictions(SharedState& state) {
  auto creds = session(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  auto request = helix::call<TwitchPredictionResponse>(*creds, "GET", std::string(kPredictions), broadcaster(*creds),
                                                       std::nullopt, kGetPredictions);
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  std::vector<Prediction> out;
  for (const auto& p : answer->data) out.push_back(predictionFrom(p));
  co_return out;
}

QCoro::Task<core::Result<Prediction>> create_prediction(SharedState& state, CreatePredictionRequest request) {
  auto creds = session(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  if (auto fits = checkPredictionLimits(request); !fits) co_return core::fail(std::move(fits.error()));
  auto body = core::json::dump(createPredictionBody(creds->user_id, request));
  auto creating = helix::call<TwitchPredictionResponse>(*creds, "POST", std::string(kPredictions), "", std::move(body),
                                                        kCreatePrediction);
  auto answer = co_await std::move(creating);
  auto prediction = firstOf<Prediction>(answer, "No prediction returned", predictionFrom);
  if (prediction)
    logger()->info("🎰 Created prediction: {} with {} outcomes", prediction->title, prediction->outcomes.size());
  co_return prediction;
}

QCoro::Task<core::Result<Prediction>> resolve_prediction(SharedState& state, std::string predictionId,
                                                         std::string status,
                                                         std::optional<std::string> winningOutcomeId) {
  auto creds = session(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  if (auto ok = checkResolution(status, winningOutcomeId); !ok) co_return core::fail(std::move(ok.error()));
  auto body = core::json::dump(resolvePredictionBody(creds->user_id, predictionId, status, winningOutcomeId));
  auto resolving = helix::call<TwitchPredictionResponse>(*creds, "PATCH", std::string(kPredictions), "",
                                                         std::move(body), kResolvePrediction);
  auto answer = co_await std::move(resolving);
  auto prediction = firstOf<Prediction>(answer, "No prediction returned", predictionFrom);
  if (prediction) logger()->info("🎰 Updated prediction: {} -> {}", prediction->title, prediction->status);
  co_return prediction;
}

}  // namespace twitch
