/*
 * Answers three GET list endpoints, and user lookups by id through a separate entry, from two
 * vectors filled by the setters. Stream records are built afresh for each request, gathered
 * unsorted, then sorted and cut by one shared helper. The setters take the shared lock themselves,
 * while the request path runs with the server already holding it and must not call them, because
 * the mutex is not recursive. A helper that refuses has already written the answer, so its caller
 * just returns.
 */
#include "fakes/twitch/directory.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace fakes {
namespace {

using twitch::refuse;

// Compared with the number of ids as sent, before duplicates collapse, so 101 copies of one id are
// refused too.
constexpr std::size_t kMaxIds = 100;

// The sort is stable, so streams with equal viewers keep the order in which they were gathered and
// answers stay repeatable.
void sortByViewers(std::vector<twitch::Json>& streams) {
  std::stable_sort(streams.begin(), streams.end(), [](const twitch::Json& a, const twitch::Json& b) {
    return a["viewer_count"].get<std::uint32_t>() > b["viewer_count"].get<std::uint32_t>();
  });
}

// Sorting must come before the cut, otherwise the busiest streams could be dropped. With viewers
// 5, 90, 40 and a limit of 2, the answer holds 90 and 40.
void sendStreams(httplib::Response& res, std::vector<twitch::Json> streams, std::size_t first) {
  sortByViewers(streams);
  if (streams.size() > first) streams.resize(first);
  twitch::sendData(res, twitch::Json(std::move(streams)), true);
}

}  // namespace

HelixDirectory::HelixDirectory(twitch::Shared& shared, const HelixChannel& own) : shared_(shared), own_(own) {}

// A replaced channel keeps its position in the vector, and so its place among streams with equal
// viewers.
void HelixDirectory::addChannel(Channel channel) {
  std::lock_guard lk(shared_.lock);
  auto it = std::find_if(channels_.begin(), channels_.end(), [&](const Channel& c) { return c.id == channel.id; });
  if (it != channels_.end()) *it = std::move(channel);
  else channels_.push_back(std::move(channel));
}

// Neither id has to belong to an added channel: an unknown follower still counts in the total of
// followers(), and an unknown followed channel is skipped by followedStreams().
void HelixDirectory::follow(const std::string& followerId, const std::string& channelId) {
  std::lock_guard lk(shared_.lock);
  follows_.emplace_back(followerId, channelId);
}

bool HelixDirectory::handle(const twitch::Call& call, httplib::Response& res) {
  // Returning false leaves the response untouched, so another group can still answer the request.
  if (call.req.method != "GET") return false;
  const auto& path = call.req.path;
  if (path == "/helix/streams") streams(call, res);
  else if (path == "/helix/streams/followed") followedStreams(call, res);
  else if (path == "/helix/channels/followers") followers(call, res);
  else return false;
  return true;
}

// The pointer goes into channels_, so it holds only until the next addChannel(), which may
// overwrite or move the elements. Use it under the lock and don't keep it.
const HelixDirectory::Channel* HelixDirectory::find(const std::string& id) const {
  auto it = std::find_if(channels_.begin(), channels_.end(), [&](const Channel& c) { return c.id == id; });
  return it == channels_.end() ? nullptr : &*it;
}

std::optional<std::size_t> HelixDirectory::first(const twitch::Call& call, httplib::Response& res) const {
  if (!call.req.has_param("first")) return 20;
  const auto text = call.param("first");
  // At most three digits are let through, so std::stoul can neither throw nor overflow. Anything
  // else becomes 0 and falls to the range check: "100" passes, while "abc", "-5", "0" and "1000"
  // are refused.
  const bool digits = !text.empty() && text.size() < 4 && std::all_of(text.begin(), text.end(), ::isdigit);
  const std::size_t n = digits ? std::stoul(text) : 0;
  if (n < 1 || n > 100) {
    refuse(res, 400, "The value in the first query parameter is not valid");
    return std::nullopt;
  }
  return n;
}

// The channel must be live, since its optional is dereferenced unchecked. The id is set here
// because streamRecord() leaves the snapshot's own id in place, which would give every stream the
// same one.
twitch::Json HelixDirectory::streamOf(const Channel& channel) const {
  Json record = twitch::streamRecord(streamRecord_, channel.id, channel.login, channel.name, *channel.live);
  record["id"] = "stream-" + channel.id;
  return record;
}

void HelixDirectory::streams(const twitch::Call& call, httplib::Response& res) {
  const auto userIds = call.params("user_id");
  const auto gameIds = call.params("game_id");
  if (userIds.size() > kMaxIds || gameIds.size() > kMaxIds)
    return refuse(res, 400, "The maximum number of user_id or game_id parameters you may specify is 100");
  auto count = first(call, res);
  if (!count) return;
  const std::set<std::string> users(userIds.begin(), userIds.end()), games(gameIds.begin(), gameIds.end());
  // An empty set means no filter. When both kinds of id are given, a stream has to match one of
  // each.
  auto wanted = [&](const Json& stream) {
    return (users.empty() || users.contains(stream["user_id"].get<std::string>())) &&
           (games.empty() || games.contains(stream["game_id"].get<std::string>()));
  };
  std::vector<Json> out;
  // The streamer's own stream goes in first, so it leads any others with the same number of
  // viewers.
  if (auto mine = own_.liveRecord(); mine && wanted(*mine)) out.push_back(std::move(*mine));
  for (const auto& c : channels_)
    if (c.live && wanted(streamOf(c))) out.push_back(streamOf(c));
  sendStreams(res, std::move(out), *count);
}

void HelixDirectory::followedStreams(const twitch::Call& call, httplib::Response& res) {
  if (!call.req.has_param("user_id")) return refuse(res, 400, "Missing required parameter \"user_id\"");
  if (call.param("user_id") != call.account.id)
    return refuse(res, 401, "The ID in user_id must match the user ID found in the request's OAuth token.");
  auto count = first(call, res);
  if (!count) return;
  std::vector<Json> out;
  for (const auto& [follower, channelId] : follows_) {
    // Follows are looked up among the added channels only, so the own channel's stream is not
    // found here.
    const Channel* channel = follower == call.account.id ? find(channelId) : nullptr;
    if (channel && channel->live) out.push_back(streamOf(*channel));
  }
  sendStreams(res, std::move(out), *count);
}

void HelixDirectory::followers(const twitch::Call& call, httplib::Response& res) {
  if (!twitch::forBroadcaster(call.param("broadcaster_id"), call.account, res)) return;
  auto count = first(call, res);
  if (!count) return;
  Json data = Json::array();
  std::size_t total = 0;
  // Follows are appended as they happen, so walking backwards gives the newest first.
  for (auto it = follows_.rbegin(); it != follows_.rend(); ++it) {
    if (it->second != call.account.id) continue;
    ++total;
    const Channel* follower = find(it->first);
    // The loop goes on once the page is full, because total counts every follow of the channel.
    // Three known followers with "first" 1 give total 3 and one record; a follower without an
    // added channel is counted but not listed.
    if (!follower || data.size() >= *count) continue;
    data.push_back({{"user_id", follower->id},
                    {"user_login", follower->login},
                    {"user_name", follower->name},
                    {"followed_at", "2026-12-01T12:00:00Z"}});
  }
  Json out = {{"total", total}, {"data", std::move(data)}, {"pagination", Json::object()}};
  res.status = 200;
  res.set_content(out.dump(), "application/json");
}

// The answer follows the order of the ids asked for, and unknown ids are left out without an
// error. Ids are only looked at after the count is checked.
bool HelixDirectory::users(const twitch::Call& call, httplib::Response& res, const Json& ownUser) {
  const auto ids = call.params("id");
  if (ids.empty()) return false;
  if (ids.size() > kMaxIds) {
    refuse(res, 400, "The maximum number of 'id' and 'login' parameters you may specify is 100");
    return true;
  }
  Json data = Json::array();
  for (const auto& id : ids) {
    if (id == ownUser["id"]) {
      data.push_back(ownUser);
    } else if (const Channel* c = find(id)) {
      // Starting from the own user's record supplies the members that Channel lacks. The
      // broadcaster type is blanked so that the streamer's own status doesn't show up on another
      // channel.
      Json user = ownUser;
      user["id"] = c->id;
      user["login"] = c->login;
      user["display_name"] = c->name;
      user["broadcaster_type"] = "";
      user["profile_image_url"] = c->profile_image_url;
      data.push_back(std::move(user));
    }
  }
  twitch::sendData(res, std::move(data));
  return true;
}

}  // namespace fakes
