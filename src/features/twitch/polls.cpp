/*
 * Lists, starts, and ends or settles the channel's polls and predictions through Helix. Each
 * command first asks the session for credentials and answers with that error when there are none.
 * The two listings then run through `listed`, while the four changes build a JSON body around the
 * signed-in user's id and run through `changed`, which answers with the first record the platform
 * returns. Input that has a check is checked before a request is made. This code keeps no poll or
 * prediction between calls, so the platform's answer is the only source of what callers see.
 */
#include "features/twitch/polls.h"

#include <fmt/format.h>

#include "peers/twitch/helix_client.h"
#include "core/logging.h"

namespace twitch {
namespace {

auto logger() { return core::log("twitch"); }

// The poll and prediction commands' texts: "{failed}: {message}" for a refusal; the creates log
// the refusal with its status too.
constexpr helix::Texts kGetPolls{.transport = "Failed to get polls: {}",
                                 .refused = "Failed to get polls: {message}",
                                 .unreadable = "Failed to parse polls: {}"};
constexpr helix::Texts kCreatePoll{.transport = "Failed to create poll: {}",
                                   .refused = "Failed to create poll: {message}",
                                   .unreadable = "Failed to parse poll response: {}",
                                   .logRefusal = "Failed to create poll: {status} - {body}"};
constexpr helix::Texts kEndPoll{.transport = "Failed to end poll: {}",
                                .refused = "Failed to end poll: {message}",
                                .unreadable = "Failed to parse poll response: {}"};
constexpr helix::Texts kGetPredictions{.transport = "Failed to get predictions: {}",
                                       .refused = "Failed to get predictions: {message}",
                                       .unreadable = "Failed to parse predictions: {}"};
constexpr helix::Texts kCreatePrediction{.transport = "Failed to create prediction: {}",
                                         .refused = "Failed to create prediction: {message}",
                                         .unreadable = "Failed to parse prediction response: {}",
                                         .logRefusal = "Failed to create prediction: {status} - {body}"};
// Worded as an update because resolve_prediction sends whichever status word passed its check, not
// just a resolution.
constexpr helix::Texts kResolvePrediction{.transport = "Failed to update prediction: {}",
                                          .refused = "Failed to update prediction: {message}",
                                          .unreadable = "Failed to parse prediction response: {}"};

// The broadcaster's polls or predictions.
template <class Response, class Out, class Convert>
QCoro::Task<core::Result<std::vector<Out>>> listed(SharedState& state,
                                                   Helix::Call<Response> (Helix::*list)(helix::Texts) const,
                                                   helix::Texts texts, Convert convert) {
  // The shared state is read here, before the first wait, and not again, so the whole listing runs
  // with the sign-in that was current when it began.
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  // `list` picks the Helix method, which lets polls and predictions share this body. The Helix
  // object is a temporary that ends with this statement, so the call it returns must not rely on
  // it afterwards.
  auto request = (Helix(*creds).*list)(texts);
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  std::vector<Out> out;
  // Keeps the platform's order. An answer with no items gives an empty list, which is a success
  // here, unlike in `changed`.
  for (const auto& item : answer->data) out.push_back(convert(item));
  co_return out;
}

// A poll or prediction created or changed: the one the platform answers with.
template <class Response, class Out, class Convert>
QCoro::Task<core::Result<Out>> changed(Credentials creds,
                                       Helix::Call<Response> (Helix::*change)(std::string, helix::Texts) const,
                                       core::json::Json body, helix::Texts texts, std::string_view emptyText,
                                       Convert convert) {
  // The credentials were passed by value and belong to this coroutine, so they can be moved into
  // the client; the caller keeps its own copy.
  auto request = (Helix(std::move(creds)).*change)(core::json::dump(body), texts);
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  // A success without a record leaves nothing to convert, so it becomes an error and guards the
  // front() below. `emptyText` is only a view read after the wait; the callers pass string
  // literals, which outlive it. A text built on the fly would not be sure to.
  if (answer->data.empty()) co_return core::fail(std::string(emptyText));
  co_return convert(answer->data.front());
}

}  // namespace

// Supplies the poll versions of the response type, Helix method, texts and converter; `listed`
// does the rest and its result or error is passed on as it is.
QCoro::Task<core::Result<std::vector<Poll>>> get_polls(SharedState& state) {
  auto listing = listed<TwitchPollResponse, Poll>(state, &Helix::polls, kGetPolls, pollFrom);
  co_return co_await std::move(listing);
}

// The session is checked before the request's limits, so a signed-out user with an oversized poll
// hears about the sign-in first.
QCoro::Task<core::Result<Poll>> create_poll(SharedState& state, CreatePollRequest request) {
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  // Stops a poll that breaks the limits before a body is built or a request is spent on it.
  if (auto fits = checkPollLimits(request); !fits) co_return core::fail(std::move(fits.error()));
  auto body = createPollBody(creds->user_id, request);
  // The credentials are copied into the call, while the body is moved because it is not needed
  // again.
  auto creating = changed<TwitchPollResponse, Poll>(*creds, &Helix::createPoll, std::move(body), kCreatePoll,
                                                    "No poll returned", pollFrom);
  auto poll = co_await std::move(creating);
  // Logs the title and choices the platform answered with, not those asked for. A failure is not
  // logged here; refusals have their log text in kCreatePoll.
  if (poll) logger()->info("🗳️ Created poll: {} with {} choices", poll->title, poll->choices.size());
  co_return poll;
}

// The poll id gets no check of its own in this function, so an unknown one comes back as the
// platform's refusal, worded by kEndPoll.
QCoro::Task<core::Result<Poll>> end_poll(SharedState& state, std::string pollId, bool showResults) {
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  auto body = endPollBody(creds->user_id, pollId, showResults);
  auto ending = changed<TwitchPollResponse, Poll>(*creds, &Helix::endPoll, std::move(body), kEndPoll,
                                                  "No poll returned", pollFrom);
  auto poll = co_await std::move(ending);
  if (poll) logger()->info("🗳️ Ended poll: {}", poll->title);
  co_return poll;
}

QCoro::Task<core::Result<std::vector<Prediction>>> get_predictions(SharedState& state) {
  auto listing =
      listed<TwitchPredictionResponse, Prediction>(state, &Helix::predictions, kGetPredictions, predictionFrom);
  co_return co_await std::move(listing);
}

// Follows the same steps as create_poll: session, limits, body, request. An error at one step ends
// the command before the next.
QCoro::Task<core::Result<Prediction>> create_prediction(SharedState& state, CreatePredictionRequest request) {
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  if (auto fits = checkPredictionLimits(request); !fits) co_return core::fail(std::move(fits.error()));
  auto body = createPredictionBody(creds->user_id, request);
  auto creating = changed<TwitchPredictionResponse, Prediction>(
      *creds, &Helix::createPrediction, std::move(body), kCreatePrediction, "No prediction returned", predictionFrom);
  auto prediction = co_await std::move(creating);
  if (prediction)
    logger()->info("🎰 Created prediction: {} with {} outcomes", prediction->title, prediction->outcomes.size());
  co_return prediction;
}

QCoro::Task<core::Result<Prediction>> resolve_prediction(SharedState& state, std::string predictionId,
                                                         std::string status,
                                                         std::optional<std::string> winningOutcomeId) {
  auto creds = credentials(state);
  if (!creds) co_return core::fail(std::move(creds.error()));
  // The status and the outcome are checked together because one depends on the other: "RESOLVED"
  // needs a winning outcome, so neither can be judged alone.
  if (auto ok = checkResolution(status, winningOutcomeId); !ok) co_return core::fail(std::move(ok.error()));
  auto body = resolvePredictionBody(creds->user_id, predictionId, status, winningOutcomeId);
  auto resolving = changed<TwitchPredictionResponse, Prediction>(
      *creds, &Helix::resolvePrediction, std::move(body), kResolvePrediction, "No prediction returned", predictionFrom);
  auto prediction = co_await std::move(resolving);
  // The status logged is the one in the platform's answer, which may differ from the word the
  // caller sent.
  if (prediction) logger()->info("🎰 Updated prediction: {} -> {}", prediction->title, prediction->status);
  co_return prediction;
}

}  // namespace twitch
