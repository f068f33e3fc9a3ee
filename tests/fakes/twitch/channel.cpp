/*
 * Answers channel, category search and clip requests from one channel, an optional live stream and
 * a list of categories. The handle method dispatches on path and method and returns false for a
 * request it does not take, leaving the response untouched. The setters and channel() take the
 * shared lock themselves; handle, the functions behind it and liveRecord read the same state
 * without locking, so their caller must hold it.
 */
#include "fakes/twitch/channel.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace fakes {
namespace {

using twitch::refuse;

// The service's rule for one tag: 1 to 25 characters, letters and digits only.
bool validTag(const std::string& tag) {
  // Counted in code points, so a letter outside the basic plane counts as one character and not as
  // two UTF-16 units. Letters of any script pass; a space, hyphen or underscore does not.
  auto chars = QString::fromStdString(tag).toUcs4();
  if (chars.empty() || chars.size() > 25) return false;
  return std::all_of(chars.begin(), chars.end(), [](char32_t c) { return QChar::isLetterOrNumber(c); });
}

// Compared as Unicode text, so case is ignored beyond ASCII too. An empty needle is found in every
// string.
bool contains(const std::string& haystack, const std::string& needle) {
  return QString::fromStdString(haystack).contains(QString::fromStdString(needle), Qt::CaseInsensitive);
}

}  // namespace

HelixChannel::HelixChannel(twitch::Shared& shared) : shared_(shared) {}

void HelixChannel::setChannel(Channel channel) {
  std::lock_guard lk(shared_.lock);
  channel_ = std::move(channel);
}
HelixChannel::Channel HelixChannel::channel() const {
  std::lock_guard lk(shared_.lock);
  return channel_;
}
void HelixChannel::goLive(Stream stream) {
  std::lock_guard lk(shared_.lock);
  stream_ = std::move(stream);
}
void HelixChannel::goOffline() {
  std::lock_guard lk(shared_.lock);
  stream_.reset();
}
void HelixChannel::setCategories(std::vector<Json> categories) {
  std::lock_guard lk(shared_.lock);
  categories_ = std::move(categories);
}

bool HelixChannel::handle(const twitch::Call& call, httplib::Response& res) {
  const auto& path = call.req.path;
  const auto& method = call.req.method;
  if (path == "/helix/channels" && method == "GET") channels(call, res);
  else if (path == "/helix/channels" && method == "PATCH") updateChannel(call, res);
  else if (path == "/helix/search/categories" && method == "GET") searchCategories(call, res);
  else if (path == "/helix/clips" && method == "POST") clips(call, res);
  else return false;
  return true;
}

void HelixChannel::channels(const twitch::Call& call, httplib::Response& res) {
  if (!call.req.has_param("broadcaster_id")) return refuse(res, 400, "Missing required parameter \"broadcaster_id\"");
  // An id other than this channel's gets an empty list, not a refusal.
  Json data = Json::array();
  if (call.param("broadcaster_id") == channel_.broadcaster_id) {
    // Starts from a copy of the template, so members not set below keep the template's values.
    Json record = channelRecord_;
    record["broadcaster_id"] = channel_.broadcaster_id;
    record["broadcaster_login"] = channel_.broadcaster_login;
    record["broadcaster_name"] = channel_.broadcaster_name;
    record["game_id"] = channel_.game_id;
    record["game_name"] = channel_.game_name;
    record["title"] = channel_.title;
    record["delay"] = channel_.delay;
    record["tags"] = channel_.tags;
    data.push_back(std::move(record));
  }
  twitch::sendData(res, std::move(data));
}

void HelixChannel::updateChannel(const twitch::Call& call, httplib::Response& res) {
  if (!twitch::forBroadcaster(call.param("broadcaster_id"), call.account, res)) return;
  if (call.account.id != channel_.broadcaster_id)
    return refuse(res, 401, "The ID in broadcaster_id must match the user ID found in the request's OAuth token.");
  auto body = twitch::jsonBody(call.req, res);
  if (!body) return;
  if (body->empty()) return refuse(res, 400, "The request must update at least one field");

  // All edits go to a copy that replaces the channel only at the end. A refusal on the way leaves
  // everything as it was: a good title sent with a bad tag changes neither. Fields that are absent
  // keep their values.
  Channel next = channel_;
  if (auto it = body->find("game_id"); it != body->end()) {
    if (!it->is_string()) return refuse(res, 400, "The game_id field is not valid");
    auto id = it->get<std::string>();
    auto category =
        std::find_if(categories_.begin(), categories_.end(), [&](const Json& c) { return c.value("id", "") == id; });
    // Both "0" and an empty id clear the category, so they need no entry in the list. The name is
    // taken from the list and never from the request, which keeps id and name in step.
    if (id != "0" && !id.empty() && category == categories_.end())
      return refuse(res, 400, "The ID in game_id is not valid");
    next.game_id = id == "0" ? "" : id;
    next.game_name = category == categories_.end() ? "" : category->value("name", "");
  }
  if (auto it = body->find("tags"); it != body->end()) {
    if (!it->is_array() || it->size() > 10) return refuse(res, 400, "The tags field may contain at most 10 tags");
    // The tags sent replace the old ones as a whole, so an empty array removes them all.
    next.tags.clear();
    for (const auto& tag : *it) {
      if (!tag.is_string() || !validTag(tag.get<std::string>()))
        return refuse(res, 400, "A tag may contain only letters and digits, at most 25 characters");
      next.tags.push_back(tag.get<std::string>());
    }
  }
  if (auto it = body->find("title"); it != body->end()) {
    // The type is tested first because get would throw on a value that is not a string.
    if (!it->is_string() || it->get<std::string>().empty()) return refuse(res, 400, "The title field may not be empty");
    next.title = it->get<std::string>();
  }
  if (auto it = body->find("delay"); it != body->end()) {
    // Negative numbers and fractions are not unsigned integers and fail here. The value is read as
    // 64 bits so that 4294967297 is refused and not cut down to 1. The range comes before the
    // partner rule: without partner status 901 answers 400, while 900 answers 403.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 900)
      return refuse(res, 400, "The delay field must be between 0 and 900");
    if (!channel_.partner) return refuse(res, 403, "The broadcaster must be a partner to set a stream delay");
    next.delay = it->get<std::uint32_t>();
  }
  channel_ = std::move(next);
  res.status = 204;
}

std::optional<twitch::Json> HelixChannel::liveRecord() const {
  if (!stream_) return std::nullopt;
  // Category, title and tags come from the channel at the time of the call, so an update made
  // during a stream shows in its record at once.
  return twitch::streamRecord(streamRecord_, channel_.broadcaster_id, channel_.broadcaster_login,
                              channel_.broadcaster_name,
                              {channel_.game_id, channel_.game_name, channel_.title, stream_->viewer_count,
                               stream_->language, channel_.tags, stream_->started_at});
}

void HelixChannel::searchCategories(const twitch::Call& call, httplib::Response& res) {
  if (!call.req.has_param("query")) return refuse(res, 400, "Missing required parameter \"query\"");
  auto query = call.param("query");
  // At most 20 matches unless the request names another limit. The limit is tested before each
  // addition, so 0 gives an empty list; matches keep the order of the category list.
  std::size_t first = 20;
  if (call.req.has_param("first")) first = std::stoul(call.param("first"));
  Json data = Json::array();
  for (const auto& c : categories_) {
    if (data.size() >= first) break;
    if (contains(c.value("name", ""), query)) data.push_back(c);
  }
  twitch::sendData(res, std::move(data), true);
}

void HelixChannel::clips(const twitch::Call& call, httplib::Response& res) {
  // The id is checked before the stream, so a wrong id answers 400 even while the channel is
  // offline.
  if (call.param("broadcaster_id") != channel_.broadcaster_id)
    return refuse(res, 400, "The broadcaster_id is not valid");
  if (!stream_) return refuse(res, 404, "Clipping is not possible for an offline channel.");
  // Each call answers the same clip record with 202, and nothing is stored.
  twitch::sendData(res, Json::array({clipRecord_}), false, 202);
}

}  // namespace fakes
