#pragma once
// The music commands typed in chat: the queue ("!q", "!queue"), song requests ("!sr", "!song",
// "!songrequest" and a video link), skipping ("!skip", "!next"), play and pause ("!play",
// "!pause", both toggle) and what plays now ("!np", "!playing", "!nowplaying"). The command word
// is matched in any case; the link's site must be typed as the site writes it.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace music {
struct SharedState;
}

namespace chat_commands {

// The reply to the line when it is a music command, after acting on it; nothing for any other line.
QCoro::Task<std::optional<std::string>> check_music_command(std::string message, std::string user_name,
                                                            music::SharedState& music);

}  // namespace chat_commands
