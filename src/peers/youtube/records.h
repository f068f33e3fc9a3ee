#pragma once
// The YouTube live chat's saved settings and status, and what is read of the Data API's answers:
// only the keys the program uses, the rest skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace youtube {

struct YouTubeSettings {
  std::string api_key;  // the streamer's own Data API key
  std::string video_id;
  std::string channel_id;  // an identifier or a handle, for finding the live broadcast
  bool enabled = false;    // kept for the page; nothing acts on it

  friend bool operator==(const YouTubeSettings&, const YouTubeSettings&) = default;
};

struct YouTubeStatus {
  bool connected = false;
  bool connecting = false;
  std::optional<std::string> video_id;  // the saved one, which may not be the one being polled
  std::optional<std::string> error;     // always null
};

// ---- answers of the Data API ----

struct ChannelItem {
  std::string id;
};
struct ChannelResponse {
  std::vector<ChannelItem> items;
};

struct SearchId {
  std::optional<std::string> videoId;
};
struct SearchItem {
  SearchId id;
};
struct SearchResponse {
  std::vector<SearchItem> items;
};

struct LiveDivedeingDetails {
  std::optional<std::string> activeLiveChatId;
};
struct VideoItem {
  std::optional<LiveDivedeingDetails> liveStreamingDetails;
};
struct VideoResponse {
  std::vector<VideoItem> items;
};

struct AuthorDetails {
  std::string displayName;
  std::string channelId;
  bool isChatOwner = false;
  bool isChatModerator = false;
};
struct LiveChatMessageSnippet {
  std::string type;
  std::optional<std::string> displayMessage;
  std::string publishedAt;
};
struct LiveChatMessage {
  std::string id;
  LiveChatMessageSnippet snippet;
  AuthorDetails authorDetails;
};
struct LiveChatMessagesResponse {
  std::optional<std::string> nextPageToken;
  std::optional<std::uint64_t> pollingIntervalMillis;
  std::vector<LiveChatMessage> items;
};

// How the answers read: a record may also come as an array of its members' values, and only a
// key the record lists may not be given twice.
inline constexpr core::json::ReadPolicy kAnswerForm{core::json::ArrayForm::EveryMember,
                                                    core::json::RepeatedKeys::Listed};

}  // namespace youtube

// "channel_id" may be missing (the empty text); every other key is required.
template <>
struct core::json::Record<youtube::YouTubeSettings> {
  using T = youtube::YouTubeSettings;
  static constexpr std::string_view name = "YouTubeSettings";
  static constexpr auto fields =
      std::make_tuple(field("api_key", &T::api_key), field("video_id", &T::video_id),
                      withDefault("channel_id", &T::channel_id), field("enabled", &T::enabled));
  static constexpr ReadPolicy policy = kPageForm;
};

template <>
struct core::json::Record<youtube::YouTubeStatus> {
  using T = youtube::YouTubeStatus;
  static constexpr std::string_view name = "YouTubeStatus";
  static constexpr auto fields = std::make_tuple(field("connected", &T::connected), field("connecting", &T::connecting),
                                                 field("video_id", &T::video_id), field("error", &T::error));
};

#define CORVULINE_YOUTUBE_ANSWER(Type, ...)                      \
  template <>                                                    \
  struct core::json::Record<youtube::Type> {                     \
    using T = youtube::Type;                                     \
    static constexpr std::string_view name = #Type;              \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
    static constexpr ReadPolicy policy = youtube::kAnswerForm;   \
  };

CORVULINE_YOUTUBE_ANSWER(ChannelItem, field("id", &T::id))
CORVULINE_YOUTUBE_ANSWER(ChannelResponse, field("items", &T::items))
CORVULINE_YOUTUBE_ANSWER(SearchId, field("videoId", &T::videoId))
CORVULINE_YOUTUBE_ANSWER(SearchItem, field("id", &T::id))
CORVULINE_YOUTUBE_ANSWER(SearchResponse, field("items", &T::items))
CORVULINE_YOUTUBE_ANSWER(LiveDivedeingDetails, field("activeLiveChatId", &T::activeLiveChatId))
CORVULINE_YOUTUBE_ANSWER(VideoItem, field("liveStreamingDetails", &T::liveStreamingDetails))
CORVULINE_YOUTUBE_ANSWER(VideoResponse, field("items", &T::items))
CORVULINE_YOUTUBE_ANSWER(AuthorDetails, field("displayName", &T::displayName), field("channelId", &T::channelId),
                         field("isChatOwner", &T::isChatOwner), field("isChatModerator", &T::isChatModerator))
CORVULINE_YOUTUBE_ANSWER(LiveChatMessageSnippet, field("type", &T::type), field("displayMessage", &T::displayMessage),
                         field("publishedAt", &T::publishedAt))
CORVULINE_YOUTUBE_ANSWER(LiveChatMessage, field("id", &T::id), field("snippet", &T::snippet),
                         field("authorDetails", &T::authorDetails))
CORVULINE_YOUTUBE_ANSWER(LiveChatMessagesResponse, field("nextPageToken", &T::nextPageToken),
                         field("pollingIntervalMillis", &T::pollingIntervalMillis), field("items", &T::items))

#undef CORVULINE_YOUTUBE_ANSWER
