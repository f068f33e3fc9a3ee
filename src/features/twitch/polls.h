#pragma once
// The channel's polls and predictions, through Helix: list, start, and end or settle one.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "peers/twitch/state.h"
#include "peers/twitch/poll_records.h"
#include "core/result.h"

namespace twitch {

QCoro::Task<core::Result<std::vector<Poll>>> get_polls(SharedState& state);
QCoro::Task<core::Result<Poll>> create_poll(SharedState& state, CreatePollRequest request);
// Ends a poll with its results left visible ("TERMINATED") or archived ("ARCHIVED").
QCoro::Task<core::Result<Poll>> end_poll(SharedState& state, std::string pollId, bool showResults);

QCoro::Task<core::Result<std::vector<Prediction>>> get_predictions(SharedState& state);
QCoro::Task<core::Result<Prediction>> create_prediction(SharedState& state, CreatePredictionRequest request);
// Carries the caller's status word to the platform; "RESOLVED" needs the winning outcome.
QCoro::Task<core::Result<Prediction>> resolve_prediction(SharedState& state, std::string predictionId,
                                                         std::string status,
                                                         std::optional<std::string> winningOutcomeId);

}  // namespace twitch
