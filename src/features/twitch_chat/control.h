#pragma once
// The page's commands that read or steer the Twitch chat connections without opening the reading
// connection: the sender's status, disconnecting, the application handle, and moving the sender to the
// account now configured.
#include <QCoro/QCoroTask>

#include "shell/handle.h"
#include "peers/twitch/state.h"
#include "features/twitch_chat/send.h"
#include "features/twitch_chat/state.h"
#include "core/result.h"

namespace twitch_chat {

QCoro::Task<ChatBotStatus> get_chat_bot_status(SharedState& irc);
// Ends the broadcast to the listener, both connections and the joined channel; the credentials
// and the sender's status stay.
QCoro::Task<bool> disconnect_twitch_chat(SharedState& irc);
QCoro::Task<> set_chat_app_handle(SharedState& irc, app::Handle& handle);
// Starts the sender again so that a bot account signed in or out since is taken up; true when the
// new connection is ready within a second, false without a joined channel.
QCoro::Task<core::Result<bool>> reconnect_chat_sender_with_bot(SharedState& irc, twitch::SharedState& session);

}  // namespace twitch_chat
