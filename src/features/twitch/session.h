#pragma once
// The broadcaster's and the bot account's sign-in, restore and sign-out commands.
#include <QCoro/QCoroTask>

#include "peers/twitch/state.h"
#include "peers/twitch/records.h"
#include "core/result.h"

#include <memory>
#include <string>

namespace twitch {

// The account a token belongs to, asked through `limiter`.
QCoro::Task<core::Result<TwitchUser>> look_up_user(std::string token, std::shared_ptr<HelixLimiter> limiter);

QCoro::Task<core::Result<TwitchStatus>> connect_twitch(SharedState& state);
// Checks the saved sign-in with Twitch and takes it up when good; removes it when Twitch refuses
// it. When Twitch does not answer (no connection, no answer within one request time-out, a 5xx)
// the sign-in is kept, the answer and, while no session is in memory, get_twitch_status carry
// `unreachable`, and the check is tried again on core::clock() after 30 s, doubling up to 5
// minutes, until Twitch answers; the restore (a retry or a command) that then finds the sign-in good
// runs the record's `restore_retry->on_restored`.
QCoro::Task<core::Result<TwitchStatus>> restore_twitch(SharedState& state);
QCoro::Task<core::Result<bool>> disconnect_twitch(SharedState& state);
QCoro::Task<core::Result<TwitchStatus>> get_twitch_status(SharedState& state);

// The bot commands report each change of the saved bot account on `state`'s bot feed.
QCoro::Task<core::Result<TwitchBotStatus>> connect_twitch_bot(SharedState& state);
QCoro::Task<TwitchBotStatus> restore_twitch_bot(SharedState& state);
QCoro::Task<core::Result<bool>> disconnect_twitch_bot(SharedState& state);
QCoro::Task<TwitchBotStatus> get_twitch_bot_status();

}  // namespace twitch
