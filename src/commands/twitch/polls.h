#pragma once
// The channel's polls and predictions, through Helix: list, start, and end or settle one.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "commands/twitch/poll_records.h"
#include "core/result.h"

namespace twitch {

QCoro::Task<core::Result<std::vector<Poll>>> get_polls(state::AppState& state);
QCoro::Task<core::Result<Poll>> create_poll(state::AppState& state, CreatePollRequest request);
// Ends a poll with its results left visible ("TERMINATED") or archived ("ARCHIVED").
QCoro::Task<core::Result<Poll>> end_poll(state::AppState& state, std::string pollId, bool showResults);

QCoro::Task<core::Result<std::vector<Prediction>>> get_predictions(state::AppState& state);
QCoro::Task<core::Result<Prediction>> create_prediction(state::AppState& state, CreatePredictionRequest request);
// Carries the caller's status word to the platform; "RESOLVED" needs the winning outcome.
QCoro::Task<core::Result<Prediction>> resolve_prediction(state::AppState& state, std::string predictionId,
                                                         std::string status,
                                                         std::optional<std::string> winningOutcomeId);

}  // namespace twitch
