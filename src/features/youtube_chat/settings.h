#pragma once
// The YouTube settings in youtube_chat_settings.json in the home data folder. The file holds the
// streamer's API key, so it is owner-only. The file work runs off the event loop.
#include <QCoro/QCoroTask>

#include "peers/youtube/records.h"
#include "features/youtube_chat/state.h"
#include "core/result.h"

namespace youtube_chat {

inline constexpr std::string_view kSettingsFile = "youtube_chat_settings.json";

// The saved settings; the defaults when the file is missing, unreadable or not such a record
// (which is then left as it is until the next save sets it aside). Never fails.
QCoro::Task<youtube::YouTubeSettings> load_youtube_settings();
// Writes the whole file in the pretty form.
QCoro::Task<core::Result<>> save_youtube_settings(youtube::YouTubeSettings settings);

// Commands of the page.
QCoro::Task<youtube::YouTubeSettings> get_youtube_settings();
// The saved video is part of the chat's status: the pages learn of the new one.
QCoro::Task<core::Result<>> save_youtube_settings_cmd(youtube::YouTubeSettings settings, SharedState& youtube);

}  // namespace youtube_chat
