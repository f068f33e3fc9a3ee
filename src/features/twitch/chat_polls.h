#pragma once
// Polls and predictions started from a chat line by the broadcaster or a moderator: the badge
// test, the reading of "[seconds] question | choice | choice", and the one Helix request, made with
// the sign-in saved in settings.json (not the session in memory), through the limiter of the
// Twitch record (`limiter`). Durations out of range are brought into it rather than refused. Every
// outcome is one chat reply.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/twitch/rate_limit.h"
#include "core/result.h"

namespace twitch {

enum class ChatVote { Poll, Prediction };

// The reply to a chat line that starts a poll or a prediction; `rest` is the line after its
// "!poll " or "!predict " prefix. A sender without a broadcaster or moderator badge is refused;
// an error is given back inside "@{user} Poll error: {}" (or its prediction form).
QCoro::Task<std::string> answer_chat_vote(std::shared_ptr<HelixLimiter> limiter, ChatVote kind, std::string user_name,
                                          std::optional<std::string> badges, std::string rest);

// The handlers: a usage or validation hint, or the creator's announcement; an error text from
// the creator.
QCoro::Task<core::Result<std::string>> handle_poll_command(std::shared_ptr<HelixLimiter> limiter, std::string text);
QCoro::Task<core::Result<std::string>> handle_prediction_command(std::shared_ptr<HelixLimiter> limiter,
                                                                 std::string text);

// The creators: the announcement with the duration as sent, or an error text.
QCoro::Task<core::Result<std::string>> create_poll_direct(std::shared_ptr<HelixLimiter> limiter, std::string question,
                                                          std::vector<std::string> choices, std::uint32_t duration);
QCoro::Task<core::Result<std::string>> create_prediction_direct(std::shared_ptr<HelixLimiter> limiter,
                                                                std::string question, std::vector<std::string> outcomes,
                                                                std::uint32_t duration);

// What a chat line's raw badges tag must hold to start either.
bool may_start_chat_votes(std::string_view badges);

}  // namespace twitch
