#pragma once
// The chat display settings: in memory for the overlay, in chat_settings.json for the next run.
// The file is read only by get_chat_settings, and only while the settings in memory still hold
// the default font size, message width and opacity: so after a start the overlay shows the
// defaults until the page first asks for the settings or saves them.
#include <QCoro/QCoroTask>

#include "features/chat/records.h"
#include "features/chat/state.h"
#include "core/result.h"

namespace chat {

// Commands of the page.
QCoro::Task<ChatSettings> get_chat_settings(SharedState& chat);
// Takes the settings as they are; a failed write still leaves them in memory for this run.
QCoro::Task<core::Result<>> save_chat_settings(ChatSettings settings, SharedState& chat);

}  // namespace chat
