/*
 * Answers the YouTube Data API and oEmbed from snapshots whose fields are overwritten with the
 * state a test has set. A request goes from the catch-all route to handle, which records it and
 * lets canned answers step in, then to serve, which checks key and quota and picks the endpoint.
 * Tests change the state from their own thread, so the setters and handle take mutex_; the
 * endpoint methods take no lock and rely on the one handle took.
 */
#include "fakes/youtube/server.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

#include "fakes/snapshot.h"

namespace fakes {
namespace {

constexpr std::string_view kBase = "/youtube/v3";
constexpr std::string_view kOEmbed = "/oembed";

using Json = YouTubeFake::Json;

// Keeps a missing parameter (nullopt) apart from one that is present but empty.
std::optional<std::string> param(const httplib::Request& req, const char* key) {
  if (!req.has_param(key)) return std::nullopt;
  return req.get_param_value(key);
}

void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=UTF-8");
}

// The HTTP status is read from the snapshot's own error code, so the status line and the body
// cannot disagree.
void error(httplib::Response& res, const char* which) {
  auto body = snapshot("youtube", "errors").at(which);
  reply(res, body.at("error").at("code").get<int>(), body);
}

// What a request costs of the day's quota.
int costOf(const std::string& path) {
  // Paths come without the "/youtube/v3" prefix. An unknown path costs 1 as well, although it ends
  // in a 404.
  if (path == "/search") return 100;
  if (path == "/liveChat/messages") return 5;
  return 1;
}

}  // namespace

YouTubeFake::YouTubeFake() {
  server_.Get("/.*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  // One request a connection: no idle keep-alive connection holds the server up when it stops.
  server_.set_keep_alive_max_count(1);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the YouTube fake could not bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A stop before the loop runs would be lost and the join would never return.
  while (!server_.is_running()) std::this_thread::yield();
}

YouTubeFake::~YouTubeFake() {
  // The join below waits for handlers that are still running, so the canned answers are closed
  // before the server is stopped.
  answers_.close();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string YouTubeFake::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(kBase); }
std::string YouTubeFake::oembedUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(kOEmbed);
}

void YouTubeFake::addKey(const std::string& key) {
  std::lock_guard lk(mutex_);
  keys_.push_back(key);
}
void YouTubeFake::setQuota(std::int64_t units) {
  std::lock_guard lk(mutex_);
  quota_ = units;
}
std::int64_t YouTubeFake::quotaLeft() const {
  std::lock_guard lk(mutex_);
  return quota_;
}
// Store the handle without its "@": the lookup strips it only from the requested name, so a handle
// stored as "@name" would not be found.
void YouTubeFake::addChannel(const std::string& channelId, const std::string& handle) {
  std::lock_guard lk(mutex_);
  handles_[handle] = channelId;
}
// A channel has one live video at a time, and a later call replaces it in the search results. The
// bare chats_ lookup creates an empty chat if there is none, so polling before the first message
// gives an empty page and not liveChatNotFound; messages already there are kept.
void YouTubeFake::goLive(const std::string& channelId, const std::string& videoId, const std::string& liveChatId) {
  std::lock_guard lk(mutex_);
  liveVideo_[channelId] = videoId;
  videos_[videoId] = {channelId, liveChatId, true};
  chats_[liveChatId];
}
// The video and its chat stay known: the video is now described as ended, and the chat's messages
// can still be read. An unknown id is ignored.
void YouTubeFake::endBroadcast(const std::string& videoId) {
  std::lock_guard lk(mutex_);
  auto it = videos_.find(videoId);
  if (it == videos_.end()) return;
  it->second.live = false;
  liveVideo_.erase(it->second.channelId);
}
void YouTubeFake::addMessage(const std::string& liveChatId, const std::string& author, const std::string& text) {
  auto item = snapshot("youtube", "liveChatMessages").at("items").at(0);
  std::lock_guard lk(mutex_);
  // The counter is shared by all chats, so ids made here do not repeat between them: the first is
  // "LCC.fake-1".
  item["id"] = "LCC.fake-" + std::to_string(++served_);
  item["snippet"]["liveChatId"] = liveChatId;
  item["snippet"]["displayMessage"] = text;
  item["snippet"]["textMessageDetails"]["messageText"] = text;
  item["authorDetails"]["displayName"] = author;
  chats_[liveChatId].push_back(std::move(item));
}
// The item goes in as it is, with no id or chat id filled in, which allows for kinds of message
// that addMessage does not make.
void YouTubeFake::addItem(const std::string& liveChatId, Json item) {
  std::lock_guard lk(mutex_);
  chats_[liveChatId].push_back(std::move(item));
}
void YouTubeFake::addVideoInfo(const std::string& videoId, const std::string& title, const std::string& author) {
  std::lock_guard lk(mutex_);
  videoInfo_[videoId] = {title, author};
}
void YouTubeFake::setPollingInterval(std::optional<std::uint64_t> millis) {
  std::lock_guard lk(mutex_);
  pollingInterval_ = millis;
}
std::vector<YouTubeFake::Seen> YouTubeFake::requests() const {
  std::lock_guard lk(mutex_);
  return seen_;
}
// Takes no lock because requests() does and returns a copy to filter. The path is the recorded
// form, such as "/search" or "/oembed".
std::vector<YouTubeFake::Seen> YouTubeFake::requests(const std::string& path) const {
  auto all = requests();
  std::erase_if(all, [&](const Seen& s) { return s.path != path; });
  return all;
}

void YouTubeFake::handle(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock lk(mutex_);
  // Paths outside the API and oEmbed get a bare 404 and are not recorded.
  if (!req.path.starts_with(kBase) && req.path != kOEmbed) {
    res.status = 404;
    return;
  }
  // "/youtube/v3/search" becomes "/search", the form used for costs, canned answers and the
  // request log.
  const auto path = req.path == kOEmbed ? req.path : req.path.substr(kBase.size());
  Seen seen{path, "", {}};
  if (auto q = req.target.find('?'); q != std::string::npos) seen.query = req.target.substr(q + 1);
  for (const auto& [key, value] : QUrlQuery(QString::fromStdString(seen.query)).queryItems(QUrl::FullyDecoded))
    seen.params.emplace(key.toStdString(), value.toStdString());
  seen_.push_back(std::move(seen));

  // This comes after the recording and before serve, so a canned answer appears in the log but
  // needs no key and costs no quota.
  if (answers_.intercept(lk, path, res, "application/json; charset=UTF-8")) return;
  serve(path, req, res);
}

void YouTubeFake::serve(const std::string& path, const httplib::Request& req, httplib::Response& res) {
  // oEmbed comes before the key check: it needs no key and uses no quota.
  if (path == kOEmbed) return oembed(req, res);
  const auto key = param(req, "key");
  if (!key || std::ranges::find(keys_, *key) == keys_.end()) return error(res, "keyInvalid");
  // A request is refused when it costs more than what is left, and then nothing is taken. With 4
  // units left a chat page (5) is refused while a channel lookup (1) still works and leaves 3.
  if (quota_ < costOf(path)) return error(res, "quotaExceeded");
  // The cost is taken before the endpoint looks at its parameters, so a search with a bad channel
  // id still costs 100.
  quota_ -= costOf(path);
  if (path == "/search") return search(req, res);
  if (path == "/channels") return channels(req, res);
  if (path == "/videos") return videos(req, res);
  if (path == "/liveChat/messages") return chatMessages(req, res);
  res.status = 404;
}

void YouTubeFake::search(const httplib::Request& req, httplib::Response& res) {
  const auto channel = param(req, "channelId").value_or("");
  if (!channel.starts_with("UC")) return error(res, "invalidChannelId");
  auto body = snapshot("youtube", "search");
  // The first snapshot item is copied as a template before the list is emptied; taken afterwards
  // there would be nothing to copy.
  auto item = body["items"].at(0);
  body["items"] = Json::array();
  // Without eventType=live the result is an empty list, even for a channel that is broadcasting.
  const bool liveOnly = param(req, "eventType") == "live";
  if (auto it = liveVideo_.find(channel); it != liveVideo_.end() && liveOnly) {
    item["id"]["videoId"] = it->second;
    body["items"].push_back(item);
  }
  body["pageInfo"]["totalResults"] = body["items"].size();
  reply(res, 200, body);
}

void YouTubeFake::channels(const httplib::Request& req, httplib::Response& res) {
  auto body = snapshot("youtube", "channels");
  auto item = body["items"].at(0);
  body["items"] = Json::array();
  if (auto handle = param(req, "forHandle")) {
    // Handles are matched without their "@" and without regard to case, as the service does.
    auto wanted = QString::fromStdString(*handle);
    if (wanted.startsWith('@')) wanted.remove(0, 1);
    // "@SomeName" finds a handle stored as "somename". No match, or no forHandle at all, gives a
    // 200 with an empty list.
    for (const auto& [name, id] : handles_)
      if (QString::fromStdString(name).compare(wanted, Qt::CaseInsensitive) == 0) {
        item["id"] = id;
        body["items"].push_back(item);
      }
  }
  body["pageInfo"]["totalResults"] = body["items"].size();
  reply(res, 200, body);
}

void YouTubeFake::videos(const httplib::Request& req, httplib::Response& res) {
  auto body = snapshot("youtube", "videos");
  auto item = body["items"].at(0);
  body["items"] = Json::array();
  // The id is looked up as one whole string, so a comma-separated list finds nothing. An unknown
  // id gives an empty list, not an error.
  const auto id = param(req, "id").value_or("");
  if (auto it = videos_.find(id); it != videos_.end()) {
    item["id"] = id;
    // The part parameter is a comma-separated list, so the name is searched for inside it:
    // "snippet,liveStreamingDetails" matches.
    const bool details = param(req, "part").value_or("").find("liveStreamingDetails") != std::string::npos;
    if (!details) item.erase("liveStreamingDetails");
    else if (it->second.live) item["liveStreamingDetails"]["activeLiveChatId"] = it->second.liveChatId;
    else {
      // An ended broadcast has no active chat and no viewer count but does have an end time, and
      // that is how a client can tell it from a live one.
      item["liveStreamingDetails"].erase("activeLiveChatId");
      item["liveStreamingDetails"].erase("concurrentViewers");
      item["liveStreamingDetails"]["actualEndTime"] = "2026-12-15T16:00:00Z";
    }
    body["items"].push_back(item);
  }
  body["pageInfo"]["totalResults"] = body["items"].size();
  reply(res, 200, body);
}

void YouTubeFake::chatMessages(const httplib::Request& req, httplib::Response& res) {
  auto chat = chats_.find(param(req, "liveChatId").value_or(""));
  if (chat == chats_.end()) return error(res, "liveChatNotFound");
  const auto& items = chat->second;
  // A page token is where the previous page ended; without one, the chat's recent messages.
  std::size_t from = 0;
  if (auto token = param(req, "pageToken"); token && token->starts_with("page-"))
    from = std::min<std::size_t>(std::stoul(token->substr(5)), items.size());
  auto body = snapshot("youtube", "liveChatMessages");
  body["items"] = Json::array();
  // With 5 messages and the token "page-3", items 3 and 4 are sent and the next token is "page-5".
  // Asking with that gives an empty page and the same token until a message is added. A number
  // past the end is cut to the list's size.
  for (auto i = from; i < items.size(); ++i) body["items"].push_back(items[i]);
  body["nextPageToken"] = "page-" + std::to_string(items.size());
  // With no interval set, the snapshot's own value is removed, so the client gets no suggested
  // wait.
  if (pollingInterval_) body["pollingIntervalMillis"] = *pollingInterval_;
  else body.erase("pollingIntervalMillis");
  body["pageInfo"]["totalResults"] = body["items"].size();
  body["pageInfo"]["resultsPerPage"] = body["items"].size();
  reply(res, 200, body);
}

// As the site answers: a watch or short link of a public video it knows, else 404 "Not Found";
// only the JSON form is offered.
void YouTubeFake::oembed(const httplib::Request& req, httplib::Response& res) {
  const QUrl link(QString::fromStdString(param(req, "url").value_or("")));
  if (!link.isValid() || link.host().isEmpty()) {
    res.status = 400;
    res.set_content("Bad Request", "text/html; charset=utf-8");
    return;
  }
  if (param(req, "format").value_or("json") != "json") {
    res.status = 501;
    res.set_content("Not Implemented", "text/html; charset=utf-8");
    return;
  }
  auto id = QUrlQuery(link).queryItemValue("v").toStdString();
  if (link.host() == "youtu.be") id = link.path().mid(1).toStdString();
  auto known = videoInfo_.find(id);
  if (known == videoInfo_.end()) {
    res.status = 404;
    res.set_content("Not Found", "text/html; charset=utf-8");
    return;
  }
  auto body = snapshot("youtube", "oembed");
  body["title"] = known->second.first;
  body["author_name"] = known->second.second;
  body["thumbnail_url"] = "https://i.ytimg.com/vi/" + id + "/hqdefault.jpg";
  reply(res, 200, body);
}

}  // namespace fakes
