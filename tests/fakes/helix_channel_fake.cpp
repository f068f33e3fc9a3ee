/*
 * Answers the channel, stream, category-search and clip routes from one channel, an optional
 * stream and a category list held in memory. A request enters through handle(), which records it,
 * authorizes it, lets a configured override answer first and otherwise picks the endpoint method
 * by path. The setters and handle() share m_; the endpoint methods run with it already held and
 * must not lock it again. attach() has to come before the server takes requests, because it writes
 * authorize_ without the lock.
 */
#include "fakes/helix_channel_fake.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace fakes {
namespace {

using Json = nlohmann::ordered_json;

const char* reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Error";
  }
}

// The status goes out twice, as the HTTP status and as a number in the body. A code that reason()
// does not list, such as 409, is still sent, with "Error" as its name.
void refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(Json{{"error", reason(status)}, {"status", status}, {"message", message}}.dump(), "application/json");
}

// Reads the raw target because the parsed parameters are already decoded:
// "/helix/streams?user_id=7%2B" gives "user_id=7%2B". A target without a question mark gives an
// empty string.
std::string queryOf(const httplib::Request& req) {
  auto q = req.target.find('?');
  return q == std::string::npos ? "" : req.target.substr(q + 1);
}

// The service's rule for one tag: 1 to 25 characters, letters and digits only.
bool validTag(const std::string& tag) {
  auto text = QString::fromStdString(tag);
  // Counts code points, so a letter outside the basic plane counts once although QString stores it
  // in two units. A separate combining accent is neither letter nor number and makes the tag
  // invalid.
  auto chars = text.toUcs4();
  if (chars.empty() || chars.size() > 25) return false;
  for (char32_t c : chars)
    if (!QChar::isLetterOrNumber(c)) return false;
  return true;
}

bool contains(const std::string& haystack, const std::string& needle) {
  // QString ignores case beyond ASCII as well, which a byte comparison of the UTF-8 text would
  // not. An empty needle is found in any haystack.
  return QString::fromStdString(haystack).contains(QString::fromStdString(needle), Qt::CaseInsensitive);
}

}  // namespace

void HelixChannel::attach(httplib::Server& server, Authorize authorize) {
  authorize_ = std::move(authorize);
  // The handler captures this, so the object must outlive the server's use of these routes.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server.Get("/helix/channels", handler);
  server.Patch("/helix/channels", handler);
  server.Get("/helix/streams", handler);
  server.Get("/helix/search/categories", handler);
  server.Post("/helix/clips", handler);
}

void HelixChannel::setChannel(Channel channel) {
  std::lock_guard lk(m_);
  channel_ = std::move(channel);
}
// Gives a copy, so a test can read it while a server thread goes on to change the channel.
HelixChannel::Channel HelixChannel::channel() const {
  std::lock_guard lk(m_);
  return channel_;
}
void HelixChannel::goLive(Stream stream) {
  std::lock_guard lk(m_);
  stream_ = std::move(stream);
}
// Leaves the channel as it is: the stream list becomes empty and clips() answers 404, while
// channel reads and updates go on working.
void HelixChannel::goOffline() {
  std::lock_guard lk(m_);
  stream_.reset();
}
void HelixChannel::setCategories(std::vector<Json> categories) {
  std::lock_guard lk(m_);
  categories_ = std::move(categories);
}
// Status 0 switches this override off. The other two overrides are stored separately, so one set
// earlier takes effect again then.
void HelixChannel::failWith(int status, std::string body) {
  std::lock_guard lk(m_);
  failStatus_ = status;
  failBody_ = std::move(body);
}
void HelixChannel::breakBodyWith(int status) {
  std::lock_guard lk(m_);
  brokenStatus_ = status;
}
void HelixChannel::answerWith(std::string body) {
  std::lock_guard lk(m_);
  answer_ = std::move(body);
}
std::vector<HelixChannel::Seen> HelixChannel::requests() const {
  std::lock_guard lk(m_);
  return seen_;
}

void HelixChannel::handle(const httplib::Request& req, httplib::Response& res) {
  {
    // Records before authorization, so refused requests show up in requests() too. The lock is
    // released before authorize_ runs, because a callback that used this object would otherwise
    // deadlock on m_.
    std::lock_guard lk(m_);
    seen_.push_back({req.method, req.path, queryOf(req), req.body});
  }
  auto userId = authorize_(req, res);
  if (!userId) return;

  std::lock_guard lk(m_);
  // The overrides come after authorization, so a refused token still gets the callback's answer.
  // When several are set, failWith() wins over breakBodyWith(), and that over answerWith().
  if (failStatus_) {
    res.status = failStatus_;
    res.set_content(failBody_, "application/json");
    return;
  }
  if (brokenStatus_) {
    // Announces more than it sends, then drops the connection.
    res.status = brokenStatus_;
    // Announces 64 bytes. The first call, at offset 0, writes 8 of them; the next comes at offset
    // 8 and returns false, which makes the server give up the response. The client is left with 8
    // of 64 bytes.
    res.set_content_provider(
        64, "application/json",
        [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0) sink.write("{\"error\"", 8);
          return offset == 0;
        });
    return;
  }
  if (!answer_.empty()) {
    res.set_content(answer_, "application/json");
    return;
  }
  // The last return serves the one path left, /helix/clips. A route added in attach() needs its
  // own line here, or it would be answered by clips().
  if (req.path == "/helix/channels" && req.method == "GET") return channels(req, res, *userId);
  if (req.path == "/helix/channels") return updateChannel(req, res, *userId);
  if (req.path == "/helix/streams") return streams(req, res);
  if (req.path == "/helix/search/categories") return searchCategories(req, res);
  return clips(req, res, *userId);
}

// The user id is unnamed because reading is open to whoever passed authorization. An id other than
// the channel's is no error: it gets an empty data list.
void HelixChannel::channels(const httplib::Request& req, httplib::Response& res, const std::string&) {
  if (!req.has_param("broadcaster_id")) return refuse(res, 400, "Missing required parameter \"broadcaster_id\"");
  Json data = Json::array();
  if (req.get_param_value("broadcaster_id") == channel_.broadcaster_id) {
    data.push_back({{"broadcaster_id", channel_.broadcaster_id},
                    {"broadcaster_login", channel_.broadcaster_login},
                    {"broadcaster_name", channel_.broadcaster_name},
                    {"broadcaster_language", "en"},
                    {"game_id", channel_.game_id},
                    {"game_name", channel_.game_name},
                    {"title", channel_.title},
                    {"delay", channel_.delay},
                    {"tags", channel_.tags},
                    {"content_classification_labels", Json::array()},
                    {"is_branded_content", false}});
  }
  res.set_content(Json{{"data", data}}.dump(), "application/json");
}

void HelixChannel::updateChannel(const httplib::Request& req, httplib::Response& res, const std::string& userId) {
  // Three ids must agree: the query's, the token's and the channel's. A missing parameter reads as
  // empty text and fails against a non-empty user id.
  if (req.get_param_value("broadcaster_id") != userId || userId != channel_.broadcaster_id)
    return refuse(res, 401, "The ID in broadcaster_id must match the user ID found in the request's OAuth token.");
  // Tests the start of the header, so "application/json; charset=utf-8" passes as well.
  if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
    return refuse(res, 400, "The Content-Type header must be application/json");
  // With exceptions off, malformed text parses to a discarded value, which is not an object.
  // Broken JSON, an array and {} therefore all end in the same 400.
  Json body = Json::parse(req.body, nullptr, false);
  if (!body.is_object() || body.empty()) return refuse(res, 400, "The request must update at least one field");

  // Changes go into a copy that replaces the channel at the end, so a refusal leaves everything as
  // it was: a good title sent with a delay of 901 changes nothing.
  Channel next = channel_;
  if (auto it = body.find("game_id"); it != body.end()) {
    if (!it->is_string()) return refuse(res, 400, "The game_id field is not valid");
    auto id = it->get<std::string>();
    auto category = std::find_if(categories_.begin(), categories_.end(),
                                 [&](const Json& c) { return c.value("id", "") == id; });
    // "0" and empty text both clear the category and need no entry in categories_; another id must
    // be found there, since the game name is taken from it.
    if (id != "0" && !id.empty() && category == categories_.end())
      return refuse(res, 400, "The ID in game_id is not valid");
    next.game_id = id == "0" ? "" : id;
    next.game_name = category == categories_.end() ? "" : category->value("name", "");
  }
  if (auto it = body.find("tags"); it != body.end()) {
    if (!it->is_array() || it->size() > 10) return refuse(res, 400, "The tags field may contain at most 10 tags");
    // The list replaces the old tags and does not add to them, so an empty array removes them all.
    next.tags.clear();
    for (const auto& tag : *it) {
      if (!tag.is_string() || !validTag(tag.get<std::string>()))
        return refuse(res, 400, "A tag may contain only letters and digits, at most 25 characters");
      next.tags.push_back(tag.get<std::string>());
    }
  }
  if (auto it = body.find("title"); it != body.end()) {
    if (!it->is_string() || it->get<std::string>().empty()) return refuse(res, 400, "The title field may not be empty");
    next.title = it->get<std::string>();
  }
  if (auto it = body.find("delay"); it != body.end()) {
    // The parser marks non-negative integers as unsigned, so -1 and 1.5 fail here. The range is
    // checked at 64 bits, before narrowing: 4294967297 would become 1 in 32 bits and pass.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 900)
      return refuse(res, 400, "The delay field must be between 0 and 900");
    // Comes after the range check: a non-partner sending 901 gets 400, one sending 900 or even 0
    // gets 403.
    if (!channel_.partner) return refuse(res, 403, "The broadcaster must be a partner to set a stream delay");
    next.delay = it->get<std::uint32_t>();
  }
  channel_ = std::move(next);
  res.status = 204;
}

void HelixChannel::streams(const httplib::Request& req, httplib::Response& res) {
  Json data = Json::array();
  // The stream supplies the viewer count and start time; title, category and tags come from the
  // channel, so an update shows here at once.
  if (stream_ && req.get_param_value("user_id") == channel_.broadcaster_id) {
    data.push_back({{"id", "40952121085"},
                    {"user_id", channel_.broadcaster_id},
                    {"user_login", channel_.broadcaster_login},
                    {"user_name", channel_.broadcaster_name},
                    {"game_id", channel_.game_id},
                    {"game_name", channel_.game_name},
                    {"type", "live"},
                    {"title", channel_.title},
                    {"tags", channel_.tags},
                    {"viewer_count", stream_->viewer_count},
                    {"started_at", stream_->started_at},
                    {"language", "en"},
                    {"thumbnail_url", "https://static-cdn.example/previews/{width}x{height}.jpg"},
                    {"tag_ids", Json::array()},
                    {"is_mature", false}});
  }
  res.set_content(Json{{"data", data}, {"pagination", Json::object()}}.dump(), "application/json");
}

void HelixChannel::searchCategories(const httplib::Request& req, httplib::Response& res) {
  if (!req.has_param("query")) return refuse(res, 400, "Missing required parameter \"query\"");
  auto query = req.get_param_value("query");
  std::size_t first = 20;
  if (req.has_param("first")) first = std::stoul(req.get_param_value("first"));
  Json data = Json::array();
  for (const auto& c : categories_) {
    // Checked before adding, so first=0 gives an empty list. Matches keep the order of
    // categories_.
    if (data.size() >= first) break;
    if (contains(c.value("name", ""), query)) data.push_back(c);
  }
  res.set_content(Json{{"data", data}, {"pagination", Json::object()}}.dump(), "application/json");
}

void HelixChannel::clips(const httplib::Request& req, httplib::Response& res, const std::string&) {
  // Checked before the stream, so a wrong broadcaster gets 400 even while the channel is offline.
  // The token's user is not compared.
  if (req.get_param_value("broadcaster_id") != channel_.broadcaster_id)
    return refuse(res, 400, "The broadcaster_id is not valid");
  if (!stream_) return refuse(res, 404, "Clipping is not possible for an offline channel.");
  // A clip is not stored and the id is fixed, so repeated calls answer alike.
  std::string id = "AwkwardHelplessSalamanderSwiftRage";
  res.status = 202;
  res.set_content(Json{{"data", {{{"id", id}, {"edit_url", "https://clips.twitch.tv/" + id + "/edit"}}}}}.dump(),
                  "application/json");
}

}  // namespace fakes
