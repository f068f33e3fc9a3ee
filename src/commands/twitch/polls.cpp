/*
 * Each command here follows one path: take the credentials from the shared state, check the input
 * where a rule exists, send one Helix request and turn the JSON answer into page records. Every
 * failing step ends the coroutine with an error text, so later steps can rely on the earlier ones.
 * The shared state is read only before the request is awaited; afterwards the commands work from
 * their own copy of the credentials. Listing commands convert the whole answer, while those that
 * create or change something return its first record through a common helper.
 */
#include "commands/twitch/polls.h"

#include <fmt/format.h>

#include "commands/twitch/api.h"
#include "commands/twitch/query.h"
#include "core/helix.h"
#include "core/logging.h"

namespace twitch {
namespace {

auto logger() { return core::log("twitch"); }

constexpr std::string_view kPolls = "/helix/polls";
constexpr std::string_view kPredictions = "/helix/predictions";

// Gives all six commands the same two error texts for a missing login or user ID.
core::Result<Credentials> session(SharedState& state) {
  return credentials(state, "Not authenticated", "No user ID");
}

// The first record of an answer, through the answer's reader and the command's texts.
template <class Response, class Out, class Convert>
core::Result<Out> firstOf(const std::string& body, std::string_view parseText, std::string_view emptyText,
                          Convert convert) {
  // Response and Out are named by the caller because no argument reveals them; Convert is deduced
  // from the conversion function passed in.
  auto answer = core::helix::read<Response>(body);
  // The pattern arrives as a runtime value, so the compiler can't check it: it needs exactly one
  // "{}" for the parse error, and a malformed pattern throws when formatted. The empty-answer text
  // is used as it stands, without formatting.
  if (!answer) return core::fail(fmt::format(fmt::runtime(parseText), answer.error()));
  // This check must precede front(), which is undefined on an empty vector. Records after the
  // first are ignored.
  if (answer->data.empty()) return core::fail(std::string(emptyText));
  return convert(answer->data.front());
}

}  // namespace

// An empty "data" array is a successful, empty list here, unlike in the commands that go through
// firstOf.
QCoro::Task<core::Result<std::vector<Poll>>> get_polls(SharedState& state) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  std::string path = withQuery(kPolls, {{"broadcaster_id", creds->user_id}});
  auto reply = co_await helixRequest("GET", std::move(path), creds->access_token);
  // Without a sent request there is no answer to quote, so the transport error is reported; once
  // there is an answer, a refusal passes on its body instead.
  if (!reply.sent) co_return core::fail(fmt::format("Failed to get polls: {}", reply.transportError));
  if (!reply.success()) co_return core::fail(fmt::format("Failed to get polls: {}", reply.body));
  auto answer = core::helix::read<TwitchPollResponse>(reply.body);
  if (!answer) co_return core::fail(fmt::format("Failed to parse polls: {}", answer.error()));
  std::vector<Poll> out;
  for (const auto& p : answer->data) out.push_back(pollFrom(p));
  co_return out;
}

QCoro::Task<core::Result<Poll>> create_poll(SharedState& state, CreatePollRequest request) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  // Checked after the session, so a caller with both problems hears about the login first; a
  // request outside the limits never reaches the network.
  if (auto fits = checkPollLimits(request); !fits) co_return core::fail(fits.error());
  auto body = createPollBody(creds->user_id, request);
  auto reply = co_await helixRequest("POST", std::string(kPolls), creds->access_token, std::move(body));
  if (!reply.sent) co_return core::fail(fmt::format("Failed to create poll: {}", reply.transportError));
  if (!reply.success()) {
    // The log also gets the status text, which the caller's error leaves out.
    logger()->error("Failed to create poll: {} - {}", reply.statusText(), reply.body);
    co_return core::fail(fmt::format("Failed to create poll: {}", reply.body));
  }
  // Helix has already accepted the request at this point, so an unreadable or empty answer returns
  // an error even though the poll may exist.
  auto poll = firstOf<TwitchPollResponse, Poll>(reply.body, "Failed to parse poll response: {}", "No poll returned",
                                                pollFrom);
  if (poll) logger()->info("🗳️ Created poll: {} with {} choices", poll->title, poll->choices.size());
  co_return poll;
}

QCoro::Task<core::Result<Poll>> end_poll(SharedState& state, std::string pollId, bool showResults) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  auto body = endPollBody(creds->user_id, pollId, showResults);
  auto reply = co_await helixRequest("PATCH", std::string(kPolls), creds->access_token, std::move(body));
  if (!reply.sent) co_return core::fail(fmt::format("Failed to end poll: {}", reply.transportError));
  if (!reply.success()) co_return core::fail(fmt::format("Failed to end poll: {}", reply.body));
  auto poll = firstOf<TwitchPollResponse, Poll>(reply.body, "Failed to parse poll response: {}", "No poll returned",
                                                pollFrom);
  // Title and result come from the answer, so this is logged only once a poll has been read from
  // it.
  if (poll) logger()->info("🗳️ Ended poll: {}", poll->title);
  co_return poll;
}

QCoro::Task<core::Result<std::vector<Prediction>>> get_predictions(SharedState& state) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  std::string path = withQuery(kPredictions, {{"broadcaster_id", creds->user_id}});
  auto reply = co_await helixRequest("GET", std::move(path), creds->access_token);
  if (!reply.sent) co_return core::fail(fmt::format("Failed to get predictions: {}", reply.transportError));
  if (!reply.success()) co_return core::fail(fmt::format("Failed to get predictions: {}", reply.body));
  auto answer = core::helix::read<TwitchPredictionResponse>(reply.body);
  if (!answer) co_return core::fail(fmt::format("Failed to parse predictions: {}", answer.error()));
  std::vector<Prediction> out;
  // Keeps the predictions in the order Helix sent them.
  for (const auto& p : answer->data) out.push_back(predictionFrom(p));
  co_return out;
}

QCoro::Task<core::Result<Prediction>> create_prediction(SharedState& state, CreatePredictionRequest request) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  // As with polls, the limits are tested before the body is built.
  if (auto fits = checkPredictionLimits(request); !fits) co_return core::fail(fits.error());
  auto body = createPredictionBody(creds->user_id, request);
  auto reply = co_await helixRequest("POST", std::string(kPredictions), creds->access_token, std::move(body));
  if (!reply.sent) co_return core::fail(fmt::format("Failed to create prediction: {}", reply.transportError));
  if (!reply.success()) {
    logger()->error("Failed to create prediction: {} - {}", reply.statusText(), reply.body);
    co_return core::fail(fmt::format("Failed to create prediction: {}", reply.body));
  }
  auto prediction = firstOf<TwitchPredictionResponse, Prediction>(
      reply.body, "Failed to parse prediction response: {}", "No prediction returned", predictionFrom);
  if (prediction)
    logger()->info("🎰 Created prediction: {} with {} outcomes", prediction->title, prediction->outcomes.size());
  co_return prediction;
}

QCoro::Task<core::Result<Prediction>> resolve_prediction(SharedState& state, std::string predictionId,
                                                         std::string status,
                                                         std::optional<std::string> winningOutcomeId) {
  auto creds = session(state);
  if (!creds) co_return core::fail(creds.error());
  // Status and winning outcome are checked together, since whether an outcome is needed depends on
  // the status.
  if (auto ok = checkResolution(status, winningOutcomeId); !ok) co_return core::fail(ok.error());
  auto body = resolvePredictionBody(creds->user_id, predictionId, status, winningOutcomeId);
  auto reply = co_await helixRequest("PATCH", std::string(kPredictions), creds->access_token, std::move(body));
  if (!reply.sent) co_return core::fail(fmt::format("Failed to update prediction: {}", reply.transportError));
  if (!reply.success()) co_return core::fail(fmt::format("Failed to update prediction: {}", reply.body));
  auto prediction = firstOf<TwitchPredictionResponse, Prediction>(
      reply.body, "Failed to parse prediction response: {}", "No prediction returned", predictionFrom);
  // Logs the status from the answer, not the word the caller passed in.
  if (prediction) logger()->info("🎰 Updated prediction: {} -> {}", prediction->title, prediction->status);
  co_return prediction;
}

}  // namespace twitch
