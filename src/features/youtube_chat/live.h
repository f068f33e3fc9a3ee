#pragma once
// Bringing the streamer's YouTube live chat into the unified chat: finding the live broadcast,
// connecting to its chat, the one poll loop that reads it, and the status the page shows.
#include <QCoro/QCoroTask>

#include <string>

#include "features/chat/records.h"
#include "peers/youtube/records.h"
#include "features/youtube_chat/state.h"
#include "core/result.h"

namespace chat {
struct SharedState;
}
namespace chat_notifications {
struct SharedState;
}

namespace youtube_chat {

// The page's text messages as chat lines, in order; other kinds are passed over.
std::vector<chat::ChatMessage> chat_lines_of(const youtube::LiveChatMessagesResponse& page);

// The loop's waits between requests, in milliseconds.
inline constexpr std::uint64_t kPollFloor = 45'000;
inline constexpr std::uint64_t kQuotaPause = 300'000;

// Where the poll loop hands the lines it reads.
struct ChatSinks {
  SharedState& youtube;
  chat::SharedState& chat;
  chat_notifications::SharedState& notifications;
};

// Reads the live chat until `task` is stopped or YOUTUBE_CONNECTED is found clear; the first
// page is history and is not stored.
QCoro::Task<> poll_youtube_chat(std::shared_ptr<PollTask> task, ChatSinks sinks, std::string apiKey,
                                std::string liveChatId);

// Tells the pages of the status as get_youtube_chat_status would answer now, given the saved
// video identifier (which it reads from the file).
void publish_youtube_status(const SharedState& youtube, const std::string& savedVideo);

// Commands of the page.
QCoro::Task<core::Result<std::string>> detect_youtube_live_divede(std::string apiKey, std::string channelId);
QCoro::Task<core::Result<bool>> connect_youtube_chat(SharedState& youtube, chat::SharedState& chat,
                                                     chat_notifications::SharedState& notifications,
                                                     app::Handle& handle);
QCoro::Task<> disconnect_youtube_chat(SharedState& youtube);
QCoro::Task<youtube::YouTubeStatus> get_youtube_chat_status(SharedState& youtube);
QCoro::Task<> set_youtube_app_handle(SharedState& youtube, app::Handle& handle);

}  // namespace youtube_chat
