/*
 * Plain structs receive rows from four Helix endpoints, and a response struct around each row type
 * holds them in a data vector. The Record specialisations further down tell core::json which key
 * fills which member. A member added to a struct is therefore not read until its key is also
 * listed in the matching Record. Keys are matched by name, so the order of members and of listed
 * fields need not follow Twitch's.
 */
#pragma once
// The Helix answers the raid target search reads, under the Helix reading rules.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace raid {

// GET /helix/streams/followed
struct TwitchFollowedDivede {
  std::string user_id;
  std::string user_login;
  std::string user_name;
  std::string game_name;
  std::string title;
  // Starts at 0 because a plain integer without an initialiser would hold an undefined value; the
  // strings and vectors beside it start empty by themselves.
  std::uint32_t viewer_count = 0;
  // Twitch leaves {width} and {height} placeholders in this address; they have to be filled in
  // before an image can be fetched.
  std::string thumbnail_url;
  std::vector<std::string> tags;
  // Kept as the timestamp text Twitch sends; nothing here parses or checks it.
  std::string started_at;
};
// An empty list is a normal answer: no followed channel is live.
struct TwitchFollowedDivedesResponse {
  std::vector<TwitchFollowedDivede> data;
};

// GET /helix/users
struct TwitchUserData {
  std::string id;
  std::string login;
  // The name as shown to viewers, which can differ from the login in letter case or script; use
  // login or id for lookups.
  std::string display_name;
  std::string profile_image_url;
};
struct TwitchUsersResponse {
  std::vector<TwitchUserData> data;
};

// GET /helix/channels/followers
struct FollowerData {
  std::string user_id;
  std::string user_name;
  std::string user_login;
};
struct FollowersResponse {
  std::vector<FollowerData> data;
};

// GET /helix/streams: other channels' streams
struct TwitchDivedeData {
  // Comes from the same endpoint as MyDivedeData, but keeps who is streaming, since these rows can
  // belong to many channels.
  std::string user_id;
  std::string user_login;
  std::string user_name;
  std::string game_name;
  std::string title;
  std::uint32_t viewer_count = 0;
  std::string language;
  std::vector<std::string> tags;
  std::string started_at;
};
struct TwitchDivedesResponse {
  std::vector<TwitchDivedeData> data;
};

// GET /helix/streams: the streamer's own stream
struct MyDivedeData {
  // The other two stream rows keep only the game's name; the streamer's own row also keeps its id.
  std::string game_id;
  std::string game_name;
  std::uint32_t viewer_count = 0;
  std::string language;
  std::vector<std::string> tags;
};
struct MyDivedeResponse {
  std::vector<MyDivedeData> data;
};

}  // namespace raid

namespace raid::detail {
// An answer that is one list under "data"; its paging cursor and totals are not read.
template <class T>
struct DataList {
  // T must be the response type itself: the pointer to member is formed on T, so any struct with a
  // data member fits. A new response type needs only this base and a name of its own.
  static constexpr auto fields = std::make_tuple(core::json::field("data", &T::data));
};
}  // namespace raid::detail

// Each specialisation has to be declared before the first use of Record for its type, so it stays
// in the same header as the struct it describes.
template <>
struct core::json::Record<raid::TwitchFollowedDivedesResponse> : raid::detail::DataList<raid::TwitchFollowedDivedesResponse> {
  static constexpr std::string_view name = "TwitchFollowedDivedesResponse";
};
template <>
struct core::json::Record<raid::TwitchUsersResponse> : raid::detail::DataList<raid::TwitchUsersResponse> {
  static constexpr std::string_view name = "TwitchUsersResponse";
};
template <>
struct core::json::Record<raid::FollowersResponse> : raid::detail::DataList<raid::FollowersResponse> {
  static constexpr std::string_view name = "FollowersResponse";
};
template <>
struct core::json::Record<raid::TwitchDivedesResponse> : raid::detail::DataList<raid::TwitchDivedesResponse> {
  static constexpr std::string_view name = "TwitchDivedesResponse";
};
template <>
struct core::json::Record<raid::MyDivedeResponse> : raid::detail::DataList<raid::MyDivedeResponse> {
  static constexpr std::string_view name = "MyDivedeResponse";
};

template <>
struct core::json::Record<raid::TwitchFollowedDivede> {
  using T = raid::TwitchFollowedDivede;
  static constexpr std::string_view name = "TwitchFollowedDivede";
  // Here field and withDefault need no prefix because a specialisation of Record looks names up in
  // core::json; DataList lives in another namespace and has to spell it out. Keys listed with
  // withDefault may be absent: a row without tags is still read and keeps an empty vector.
  static constexpr auto fields = std::make_tuple(
      field("user_id", &T::user_id), field("user_login", &T::user_login), field("user_name", &T::user_name),
      withDefault("game_name", &T::game_name), field("title", &T::title), field("viewer_count", &T::viewer_count),
      withDefault("thumbnail_url", &T::thumbnail_url), withDefault("tags", &T::tags),
      withDefault("started_at", &T::started_at));
};

template <>
struct core::json::Record<raid::TwitchUserData> {
  using T = raid::TwitchUserData;
  static constexpr std::string_view name = "TwitchUserData";
  // Only the picture may be absent; id, login and display name identify the user and have no
  // default.
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("login", &T::login), field("display_name", &T::display_name),
                      withDefault("profile_image_url", &T::profile_image_url));
};

template <>
struct core::json::Record<raid::FollowerData> {
  using T = raid::FollowerData;
  static constexpr std::string_view name = "FollowerData";
  // All three keys identify the follower, so none has a default.
  static constexpr auto fields = std::make_tuple(field("user_id", &T::user_id), field("user_name", &T::user_name),
                                                 field("user_login", &T::user_login));
};

template <>
struct core::json::Record<raid::TwitchDivedeData> {
  using T = raid::TwitchDivedeData;
  static constexpr std::string_view name = "TwitchDivedeData";
  // Unlike the followed-stream record, game_name is a plain field here; only language, tags and
  // started_at have defaults.
  static constexpr auto fields = std::make_tuple(
      field("user_id", &T::user_id), field("user_login", &T::user_login), field("user_name", &T::user_name),
      field("game_name", &T::game_name), field("title", &T::title), field("viewer_count", &T::viewer_count),
      withDefault("language", &T::language), withDefault("tags", &T::tags), withDefault("started_at", &T::started_at));
};

template <>
struct core::json::Record<raid::MyDivedeData> {
  using T = raid::MyDivedeData;
  static constexpr std::string_view name = "MyDivedeData";
  // The game's id and name and the viewer count have no default, while language and tags may be
  // absent.
  static constexpr auto fields =
      std::make_tuple(field("game_id", &T::game_id), field("game_name", &T::game_name),
                      field("viewer_count", &T::viewer_count), withDefault("language", &T::language),
                      withDefault("tags", &T::tags));
};
