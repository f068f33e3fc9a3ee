/*
 * Pairs a plain struct, which the callers hold, with a core::json::Record specialization further
 * down, which maps JSON keys to its members and says which may be absent. Reading goes from the
 * outside in: a Response record reads its `data` list, then each element is read by its own
 * record, and an element that does not read fails the whole answer. Every Response holds a list,
 * even where one item is expected, so callers must cope with an empty one. A new member is not
 * read until its record lists it, and each specialization must be declared before the first read
 * that uses it.
 */
#pragma once
// The records of the Helix answers, read with helix::read under its rules (helix.h). Several calls
// of one endpoint read different parts of its answer, each with its own record, so that what one
// caller needs does not make another caller's answer fail.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace twitch {

// ---- accounts, streams, channel, clips ------------------------------------------------------

// One account of GET /helix/users.
struct TwitchUser {
  std::string id;
  std::string login;
  std::string display_name;
  std::string broadcaster_type;  // "" when the answer leaves it out
};
// Also the shape for a single account: `data` may read as an empty list without an error, so test
// it before taking the first element.
struct TwitchUserResponse {
  std::vector<TwitchUser> data;
};

// One live stream of GET /helix/streams.
struct TwitchDivede {
  // Unsigned and 32 bits wide, as are the other counts here: a negative number, a fraction or
  // anything above 4294967295 fails the read.
  std::uint32_t viewer_count = 0;
  std::string title;
  std::string game_name;
  std::string started_at;  // as the platform writes it
};
struct TwitchDivedeResponse {
  std::vector<TwitchDivede> data;
};

// GET /helix/channels: the stream delay in seconds.
struct ChannelInfo {
  // The 0 is only the value before reading. The record requires the key, so a 0 in an answer that
  // was read came from the platform.
  std::uint32_t delay = 0;
};
struct ChannelResponse {
  std::vector<ChannelInfo> data;
};

// GET /helix/search/categories: the categories go to the page as they came.
struct CategoryResponse {
  // Elements are kept as raw JSON, so a category lacking some key cannot fail the read, and keys
  // unknown to this program reach the page too.
  std::vector<core::json::Json> data;
};

// POST /helix/clips.
struct CreateClipData {
  std::string id;
  std::string edit_url;
};
struct CreateClipResponse {
  std::vector<CreateClipData> data;
};

// ---- raid targets and the auto-raid uptime ---------------------------------------------------

// GET /helix/streams/followed
struct TwitchFollowedDivede {
  std::string user_id;
  std::string user_login;
  std::string user_name;
  std::string game_name;
  std::string title;
  std::uint32_t viewer_count = 0;
  std::string thumbnail_url;
  // Empty both when the channel has no tags and when the key is absent; the two cannot be told
  // apart. A null is refused.
  std::vector<std::string> tags;
  // May be "" here, since its record gives it a default, whereas TwitchDivede requires the same
  // key. Test for empty before reading it as a time.
  std::string started_at;
};
struct TwitchFollowedDivedesResponse {
  std::vector<TwitchFollowedDivede> data;
};

// GET /helix/users by id: the pictures of the raid targets
struct TwitchUserData {
  std::string id;
  std::string login;
  std::string display_name;
  // "" when the answer leaves the key out, so a caller must be ready for an account without a
  // picture.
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
  // Unlike TwitchDivede, this one tells whose stream it is, which matters when one request asks
  // about many channels: offline channels have no element, so match by `user_id` and not by
  // position.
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
  std::string game_id;
  std::string game_name;
  std::uint32_t viewer_count = 0;
  std::string language;
  std::vector<std::string> tags;
};
struct MyDivedeResponse {
  std::vector<MyDivedeData> data;
};

// GET /helix/streams: the part of the streamer's own stream the auto-raid uptime reads
struct DivedeData {
  // The only member, so a stream that lacks a title or a game still gives its start time.
  std::string started_at;
};
struct DivedeResponse {
  std::vector<DivedeData> data;
};

// ---- custom rewards and redemptions ------------------------------------------------------

// The reward inside a redemption.
struct TwitchReward {
  std::string id;
  std::string title;
  std::uint32_t cost = 0;
};

struct TwitchRedemption {
  std::string id;
  std::string user_name;
  // Read by TwitchReward's own record, so a reward without its `cost` fails the redemption, and
  // with it the whole list.
  TwitchReward reward;
  std::string status;
  std::string redeemed_at;  // as the platform writes it
  // Empty optional when the key is absent or null. A text that is present but empty stays a value,
  // so has_value() alone does not show that the viewer wrote something.
  std::optional<std::string> user_input;
};
struct TwitchRedemptionsResponse {
  std::vector<TwitchRedemption> data;
};

// A reward of the channel's reward list, as far as the redemption look-up needs it.
struct TwitchCustomReward {
  // Has the same members as TwitchReward but its own record, so either can change without touching
  // the other, and errors name the right struct.
  std::string id;
  std::string title;
  std::uint32_t cost = 0;
};
struct TwitchRewardsResponse {
  std::vector<TwitchCustomReward> data;
};

// A reward with its settings.
struct TwitchCustomRewardFull {
  std::string id;
  std::string title;
  std::uint32_t cost = 0;
  std::optional<std::string> prompt;
  // The false values of the three switches are only what they hold before reading. The record
  // requires all three keys, so an absent one is an error and is never taken for "off".
  bool is_enabled = false;
  bool is_user_input_required = false;
  std::string background_color;
  bool should_redemptions_skip_request_queue = false;
};
// Read for both createReward and updateReward, since either answers with the reward and its
// settings.
struct TwitchCreateRewardResponse {
  std::vector<TwitchCustomRewardFull> data;
};

// ---- polls and predictions ------------------------------------------------------------

struct TwitchPollChoice {
  std::string title;
  std::uint32_t votes = 0;
};
struct TwitchPoll {
  std::string id;
  std::string title;
  std::vector<TwitchPollChoice> choices;
  std::string status;
  std::uint32_t duration = 0;
  // Kept as optional text, so a poll whose answer has no start or end time, or a null one, still
  // reads. Test before use.
  std::optional<std::string> started_at;
  std::optional<std::string> ended_at;
};
struct TwitchPollResponse {
  std::vector<TwitchPoll> data;
};

struct TwitchPredictionOutcome {
  std::string id;
  std::string title;
  std::string color;
  std::uint32_t users = 0;
  // Sums the points of all viewers on this outcome, so it grows much faster than `users`; the
  // whole total must still fit 32 bits to be read.
  std::uint32_t channel_points = 0;
};
struct TwitchPrediction {
  std::string id;
  std::string title;
  std::vector<TwitchPredictionOutcome> outcomes;
  std::string status;
  std::uint32_t prediction_window = 0;
  // Names the winner by the `id` of one of `outcomes`, not by its title or position. It is empty
  // when the answer has no winner to name, so test it before looking the outcome up.
  std::optional<std::string> winning_outcome_id;
  std::optional<std::string> created_at;
  std::optional<std::string> ended_at;
};
struct TwitchPredictionResponse {
  std::vector<TwitchPrediction> data;
};

}  // namespace twitch

// The order of `fields` counts when an array stands in the record's place: ["1","ann","Ann"] reads
// with broadcaster_type left at "", while ["1","ann"] fails with "invalid length 2, expected
// struct TwitchUser with 4 elements". Moving a field changes what such an array means.
template <>
struct core::json::Record<twitch::TwitchUser> {
  // Appears in error texts as "expected struct TwitchUser", so it should change together with the
  // struct's name. The compiler does not check that they agree.
  static constexpr std::string_view name = "TwitchUser";
  static constexpr auto fields =
      std::make_tuple(field("id", &twitch::TwitchUser::id), field("login", &twitch::TwitchUser::login),
                      field("display_name", &twitch::TwitchUser::display_name),
                      withDefault("broadcaster_type", &twitch::TwitchUser::broadcaster_type));
};
template <>
struct core::json::Record<twitch::TwitchUserResponse> {
  static constexpr std::string_view name = "TwitchUserResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchUserResponse::data));
};
template <>
struct core::json::Record<twitch::TwitchDivede> {
  static constexpr std::string_view name = "TwitchDivede";
  // No field has a default, so an element without `game_name` fails, even for a caller that wants
  // only the viewer count.
  static constexpr auto fields = std::make_tuple(
      field("viewer_count", &twitch::TwitchDivede::viewer_count), field("title", &twitch::TwitchDivede::title),
      field("game_name", &twitch::TwitchDivede::game_name), field("started_at", &twitch::TwitchDivede::started_at));
};
template <>
struct core::json::Record<twitch::TwitchDivedeResponse> {
  static constexpr std::string_view name = "TwitchDivedeResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchDivedeResponse::data));
};
template <>
struct core::json::Record<twitch::ChannelInfo> {
  static constexpr std::string_view name = "ChannelInfo";
  // An element `{}` fails with "missing field `delay`" and does not read as a delay of 0.
  static constexpr auto fields = std::make_tuple(field("delay", &twitch::ChannelInfo::delay));
};
template <>
struct core::json::Record<twitch::ChannelResponse> {
  static constexpr std::string_view name = "ChannelResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::ChannelResponse::data));
};
template <>
struct core::json::Record<twitch::CategoryResponse> {
  static constexpr std::string_view name = "CategoryResponse";
  // The member's type decides how an element is read: Json needs no record of its own, which is
  // why no record for a category is declared.
  static constexpr auto fields = std::make_tuple(field("data", &twitch::CategoryResponse::data));
};
template <>
struct core::json::Record<twitch::CreateClipData> {
  static constexpr std::string_view name = "CreateClipData";
  static constexpr auto fields =
      std::make_tuple(field("id", &twitch::CreateClipData::id), field("edit_url", &twitch::CreateClipData::edit_url));
};
template <>
struct core::json::Record<twitch::CreateClipResponse> {
  static constexpr std::string_view name = "CreateClipResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::CreateClipResponse::data));
};

namespace twitch::detail {
// An answer that is one list under "data"; its paging cursor and totals are not read.
template <class T>
struct DataList {
  // A base for Response records: it supplies `fields`, and the derived record adds only its
  // `name`. It is a template because &T::data has a different type for each struct.
  // `core::json::field` is written in full because this namespace lies outside core::json, where
  // the specializations find `field` by its short name.
  static constexpr auto fields = std::make_tuple(core::json::field("data", &T::data));
};
}  // namespace twitch::detail

// `fields` comes from DataList, so only the name used in error texts is given here. A Response
// that gains a second member needs its own `fields` in place of the base's.
template <>
struct core::json::Record<twitch::TwitchFollowedDivedesResponse>
    : twitch::detail::DataList<twitch::TwitchFollowedDivedesResponse> {
  static constexpr std::string_view name = "TwitchFollowedDivedesResponse";
};
template <>
struct core::json::Record<twitch::TwitchUsersResponse> : twitch::detail::DataList<twitch::TwitchUsersResponse> {
  static constexpr std::string_view name = "TwitchUsersResponse";
};
template <>
struct core::json::Record<twitch::FollowersResponse> : twitch::detail::DataList<twitch::FollowersResponse> {
  static constexpr std::string_view name = "FollowersResponse";
};
template <>
struct core::json::Record<twitch::TwitchDivedesResponse> : twitch::detail::DataList<twitch::TwitchDivedesResponse> {
  static constexpr std::string_view name = "TwitchDivedesResponse";
};
template <>
struct core::json::Record<twitch::MyDivedeResponse> : twitch::detail::DataList<twitch::MyDivedeResponse> {
  static constexpr std::string_view name = "MyDivedeResponse";
};

template <>
struct core::json::Record<twitch::TwitchFollowedDivede> {
  using T = twitch::TwitchFollowedDivede;
  static constexpr std::string_view name = "TwitchFollowedDivede";
  // A stream without `title` fails the list, one without `tags` reads with none. In the array form
  // only defaults at the end may be left off: `game_name` is fourth but is followed by required
  // fields, so the shortest array has 6 of the 9 elements.
  static constexpr auto fields = std::make_tuple(
      field("user_id", &T::user_id), field("user_login", &T::user_login), field("user_name", &T::user_name),
      withDefault("game_name", &T::game_name), field("title", &T::title), field("viewer_count", &T::viewer_count),
      withDefault("thumbnail_url", &T::thumbnail_url), withDefault("tags", &T::tags),
      withDefault("started_at", &T::started_at));
};

template <>
struct core::json::Record<twitch::TwitchUserData> {
  using T = twitch::TwitchUserData;
  static constexpr std::string_view name = "TwitchUserData";
  // Only the picture has a default, so an account without one still reads, while one without a
  // `login` fails the whole answer.
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("login", &T::login), field("display_name", &T::display_name),
                      withDefault("profile_image_url", &T::profile_image_url));
};

template <>
struct core::json::Record<twitch::FollowerData> {
  using T = twitch::FollowerData;
  static constexpr std::string_view name = "FollowerData";
  // The name comes before the login here, whereas the stream records have the login first. An
  // array is read by position and both are texts, so swapping them would raise no error.
  static constexpr auto fields = std::make_tuple(field("user_id", &T::user_id), field("user_name", &T::user_name),
                                                 field("user_login", &T::user_login));
};

template <>
struct core::json::Record<twitch::TwitchDivedeData> {
  using T = twitch::TwitchDivedeData;
  static constexpr std::string_view name = "TwitchDivedeData";
  // `game_name` is required here but has a default in TwitchFollowedDivede, so the same stream can
  // read there and fail here. The three defaults stand last, and an array may therefore stop after
  // `viewer_count`.
  static constexpr auto fields = std::make_tuple(
      field("user_id", &T::user_id), field("user_login", &T::user_login), field("user_name", &T::user_name),
      field("game_name", &T::game_name), field("title", &T::title), field("viewer_count", &T::viewer_count),
      withDefault("language", &T::language), withDefault("tags", &T::tags), withDefault("started_at", &T::started_at));
};

template <>
struct core::json::Record<twitch::MyDivedeData> {
  using T = twitch::MyDivedeData;
  static constexpr std::string_view name = "MyDivedeData";
  // The start time is not listed, so it is skipped when present; DivedeData reads it from the same
  // endpoint.
  static constexpr auto fields = std::make_tuple(field("game_id", &T::game_id), field("game_name", &T::game_name),
                                                 field("viewer_count", &T::viewer_count),
                                                 withDefault("language", &T::language), withDefault("tags", &T::tags));
};

template <>
struct core::json::Record<twitch::DivedeData> {
  using T = twitch::DivedeData;
  static constexpr std::string_view name = "DivedeData";
  // Required, so a stream without a start time gives an error and not an empty text that the
  // uptime would then have to interpret.
  static constexpr auto fields = std::make_tuple(field("started_at", &T::started_at));
};

template <>
struct core::json::Record<twitch::DivedeResponse> {
  using T = twitch::DivedeResponse;
  static constexpr std::string_view name = "DivedeResponse";
  // Written out, but equal to what DataList would supply.
  static constexpr auto fields = std::make_tuple(field("data", &T::data));
};

template <>
struct core::json::Record<twitch::TwitchReward> {
  static constexpr std::string_view name = "TwitchReward";
  static constexpr auto fields =
      std::make_tuple(field("id", &twitch::TwitchReward::id), field("title", &twitch::TwitchReward::title),
                      field("cost", &twitch::TwitchReward::cost));
};
template <>
struct core::json::Record<twitch::TwitchRedemption> {
  using R = twitch::TwitchRedemption;
  static constexpr std::string_view name = "TwitchRedemption";
  // `user_input` is declared with plain `field` and may still be absent or null: that follows from
  // its std::optional type, not from withDefault. The other fields are required.
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("user_name", &R::user_name), field("reward", &R::reward), field("status", &R::status),
      field("redeemed_at", &R::redeemed_at), field("user_input", &R::user_input));
};
template <>
struct core::json::Record<twitch::TwitchRedemptionsResponse> {
  static constexpr std::string_view name = "TwitchRedemptionsResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchRedemptionsResponse::data));
};
template <>
struct core::json::Record<twitch::TwitchCustomReward> {
  static constexpr std::string_view name = "TwitchCustomReward";
  static constexpr auto fields =
      std::make_tuple(field("id", &twitch::TwitchCustomReward::id), field("title", &twitch::TwitchCustomReward::title),
                      field("cost", &twitch::TwitchCustomReward::cost));
};
template <>
struct core::json::Record<twitch::TwitchRewardsResponse> {
  static constexpr std::string_view name = "TwitchRewardsResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchRewardsResponse::data));
};
template <>
struct core::json::Record<twitch::TwitchCustomRewardFull> {
  using R = twitch::TwitchCustomRewardFull;
  static constexpr std::string_view name = "TwitchCustomRewardFull";
  // `prompt` is the only key that may be absent or null, through its optional type. A reward
  // lacking any other listed key fails the read, also after a change the platform has already
  // made, so a BadInput error does not mean that nothing was changed.
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("title", &R::title), field("cost", &R::cost), field("prompt", &R::prompt),
      field("is_enabled", &R::is_enabled), field("is_user_input_required", &R::is_user_input_required),
      field("background_color", &R::background_color),
      field("should_redemptions_skip_request_queue", &R::should_redemptions_skip_request_queue));
};
template <>
struct core::json::Record<twitch::TwitchCreateRewardResponse> {
  static constexpr std::string_view name = "TwitchCreateRewardResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchCreateRewardResponse::data));
};
template <>
struct core::json::Record<twitch::TwitchPollChoice> {
  static constexpr std::string_view name = "TwitchPollChoice";
  // {"title":"Yes"} reads with 0 votes, but {"title":"Yes","votes":null} fails: a default stands
  // in for an absent key, not for a null.
  static constexpr auto fields = std::make_tuple(field("title", &twitch::TwitchPollChoice::title),
                                                 withDefault("votes", &twitch::TwitchPollChoice::votes));
};
template <>
struct core::json::Record<twitch::TwitchPoll> {
  using R = twitch::TwitchPoll;
  static constexpr std::string_view name = "TwitchPoll";
  // `choices` must be present but may be an empty list. The two times may be absent, being
  // optional members.
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("title", &R::title), field("choices", &R::choices), field("status", &R::status),
      field("duration", &R::duration), field("started_at", &R::started_at), field("ended_at", &R::ended_at));
};
template <>
struct core::json::Record<twitch::TwitchPollResponse> {
  static constexpr std::string_view name = "TwitchPollResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchPollResponse::data));
};
template <>
struct core::json::Record<twitch::TwitchPredictionOutcome> {
  using R = twitch::TwitchPredictionOutcome;
  static constexpr std::string_view name = "TwitchPredictionOutcome";
  // An outcome with just its id, title and color reads with 0 users and 0 points, so a zero may
  // mean either "none yet" or "not sent".
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("title", &R::title), field("color", &R::color),
                      withDefault("users", &R::users), withDefault("channel_points", &R::channel_points));
};
template <>
struct core::json::Record<twitch::TwitchPrediction> {
  using R = twitch::TwitchPrediction;
  static constexpr std::string_view name = "TwitchPrediction";
  // The last three are optional members, so a prediction without a winner or an end time still
  // reads. `outcomes` is required, and each element goes through the outcome record above.
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("title", &R::title), field("outcomes", &R::outcomes), field("status", &R::status),
      field("prediction_window", &R::prediction_window), field("winning_outcome_id", &R::winning_outcome_id),
      field("created_at", &R::created_at), field("ended_at", &R::ended_at));
};
template <>
struct core::json::Record<twitch::TwitchPredictionResponse> {
  static constexpr std::string_view name = "TwitchPredictionResponse";
  static constexpr auto fields = std::make_tuple(field("data", &twitch::TwitchPredictionResponse::data));
};
