/*
 * Runs an HTTP server on its own thread and answers custom rewards, redemptions, polls and
 * predictions from lists in memory. A request passes through handle(), which records it, tries the
 * canned answers and checks credentials and body; route() then checks the broadcaster and picks
 * the endpoint method. handle() holds m_ for the whole request, so the endpoint methods and their
 * helpers must not lock it, while the methods a test calls to seed or inspect state lock it
 * themselves. Ids and times come from counters shared by the endpoints, so they depend on the
 * order of requests.
 */
#include "fakes/helix_rewards_fake.h"

#include <algorithm>

#include <fmt/format.h>

namespace fakes {
namespace {

using Json = HelixRewardsFake::Json;

// at() throws for a status that is not in the map, so a new status needs its name added here
// first.
void error(httplib::Response& res, int status, const std::string& message) {
  static const std::map<int, std::string> names = {
      {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"}};
  res.status = status;
  res.set_content(Json{{"error", names.at(status)}, {"status", status}, {"message", message}}.dump(),
                  "application/json");
}

// The pagination object stays empty: it carries no cursor, which tells a client that there is no
// further page.
void data(httplib::Response& res, Json items, bool paginated = false) {
  Json out = {{"data", std::move(items)}};
  if (paginated) out["pagination"] = Json::object();
  res.status = 200;
  res.set_content(out.dump(), "application/json");
}

// A missing parameter and an empty one both come back as empty text, so a single empty() check in
// the caller covers both.
std::string param(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

// Characters, not bytes.
std::size_t length(const std::string& text) {
  // Counts the bytes that do not continue a UTF-8 character; continuation bytes have 10 as their
  // top bits. "é" is C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not, so the length
  // is 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// contains() has to come first: operator[] on a const object must not be given a key that is
// absent.
bool isText(const Json& body, const char* key) { return body.contains(key) && body[key].is_string(); }

// A list of {"title": text} objects, each title 1 to 25 characters, within the count limits.
bool titledList(const Json& body, const char* key, std::size_t min, std::size_t max) {
  if (!body.contains(key) || !body[key].is_array()) return false;
  const auto& list = body[key];
  // Both limits are inclusive: with 2 and 5, lists of 2 and 5 items pass and lists of 1 and 6
  // fail. One bad item refuses the whole list.
  if (list.size() < min || list.size() > max) return false;
  return std::all_of(list.begin(), list.end(), [](const Json& item) {
    return item.is_object() && isText(item, "title") && length(item["title"].get<std::string>()) >= 1 &&
           length(item["title"].get<std::string>()) <= 25;
  });
}

bool secondsWithin(const Json& body, const char* key, std::int64_t min, std::int64_t max) {
  // Accepts JSON integers alone, so 60.0 and "60" are refused. Both bounds belong to the range.
  if (!body.contains(key) || !body[key].is_number_integer()) return false;
  auto v = body[key].get<std::int64_t>();
  return v >= min && v <= max;
}

}  // namespace

// The order matters: the routes exist before the server listens, and the port is known before the
// thread starts. Once the constructor returns, baseUrl() can be used and requests are answered.
HelixRewardsFake::HelixRewardsFake(std::string clientId, std::string token, std::string broadcasterId)
    : clientId_(std::move(clientId)), token_(std::move(token)), broadcasterId_(std::move(broadcasterId)) {
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  // Each path takes all four methods, so handle() also records a request whose method the endpoint
  // does not support.
  for (const char* path : {"/helix/channel_points/custom_rewards", "/helix/channel_points/custom_rewards/redemptions",
                           "/helix/polls", "/helix/predictions"}) {
    server_.Get(path, h);
    server_.Post(path, h);
    server_.Patch(path, h);
    server_.Delete(path, h);
  }
  // One request a connection: no idle keep-alive connection holds the server up when it stops.
  server_.set_keep_alive_max_count(1);
  // The system picks a free port, so several fakes can run side by side.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A stop before the loop runs would be lost and the join would never return.
  while (!server_.is_running()) std::this_thread::yield();
}

HelixRewardsFake::~HelixRewardsFake() {
  // stop() makes the listening call return, which ends the thread. The join must finish before the
  // members are destroyed, since the thread works on server_ and its handlers on the lists.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string HelixRewardsFake::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HelixRewardsFake::addReward(Reward reward) {
  std::lock_guard lk(m_);
  // An empty creator means this client owns the reward. A test that wants the 403 for a foreign
  // reward sets another creator.
  if (reward.creator.empty()) reward.creator = clientId_;
  rewards_.push_back(std::move(reward));
}
// The reward id is not checked here. Over HTTP the redemption can be reached once a reward with
// that id exists, because redemptions() looks up the reward first.
void HelixRewardsFake::addRedemption(Redemption redemption) {
  std::lock_guard lk(m_);
  redemptions_.push_back(std::move(redemption));
}
// Returns a copy taken under the lock, so it does not follow later requests; call again to see
// their effect.
std::optional<HelixRewardsFake::Reward> HelixRewardsFake::reward(const std::string& id) const {
  std::lock_guard lk(m_);
  for (const auto& r : rewards_)
    if (r.id == id) return r;
  return std::nullopt;
}
std::optional<HelixRewardsFake::Redemption> HelixRewardsFake::redemption(const std::string& id) const {
  std::lock_guard lk(m_);
  for (const auto& r : redemptions_)
    if (r.id == id) return r;
  return std::nullopt;
}
// A canned answer stays in force until clearAnswers() and is not used up by a request. The
// earliest match wins, so adding a second one for the same method and path does not replace the
// first. Without a rewardId it matches whatever reward the request names.
void HelixRewardsFake::answer(const std::string& method, const std::string& path, int status, std::string body,
                              std::optional<std::string> rewardId) {
  std::lock_guard lk(m_);
  canned_.push_back({method, path, std::move(rewardId), status, std::move(body)});
}
void HelixRewardsFake::clearAnswers() {
  std::lock_guard lk(m_);
  canned_.clear();
}
std::vector<HelixRewardsFake::Seen> HelixRewardsFake::requests() const {
  std::lock_guard lk(m_);
  return seen_;
}
void HelixRewardsFake::clearRequests() {
  std::lock_guard lk(m_);
  seen_.clear();
}

// Changes clock_ without locking, so the caller must already hold m_, as the endpoint methods do.
std::string HelixRewardsFake::now() {
  // A made-up clock keeps answers comparable: each call moves one second on.
  int t = clock_++;
  // A count of 75 gives 04:01:15. The minutes wrap, so after 3600 calls the times start over and
  // no longer sort by age.
  return fmt::format("2026-12-15T04:{:02}:{:02}.123456789Z", (t / 60) % 60, t % 60);
}

void HelixRewardsFake::handle(const httplib::Request& req, httplib::Response& res) {
  // Held to the end, so requests are handled one at a time. A check and the change that relies on
  // it, such as a free title and the new reward, cannot be split by another request.
  std::lock_guard lk(m_);
  auto q = req.target.find('?');
  // Keeps the query twice: as it was sent, and as parsed parameters, so a test can check either
  // form.
  Seen seen{req.method,
            req.path,
            q == std::string::npos ? "" : req.target.substr(q + 1),
            {req.params.begin(), req.params.end()},
            req.body,
            req.get_header_value("Content-Type"),
            req.get_header_value("Authorization"),
            req.get_header_value("Client-Id")};
  // Recorded before the checks, so requests that are refused or get a canned answer are listed
  // too.
  seen_.push_back(seen);

  // Canned answers come before the credential checks, so they are served whatever the token. One
  // set for reward "a" is passed over when the request says reward_id=b.
  for (const auto& c : canned_) {
    if (c.method == req.method && c.path == req.path && (!c.rewardId || *c.rewardId == param(req, "reward_id"))) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
      return;
    }
  }
  // The token is checked first: when both token and client id are wrong, the answer speaks of the
  // token.
  if (seen.authorization != "Bearer " + token_) return error(res, 401, "Invalid OAuth token");
  if (seen.clientId != clientId_) return error(res, 401, "Client ID and OAuth token do not match");

  // Stays empty for GET and DELETE. For POST and PATCH it holds an object by the time route()
  // runs, and the endpoint methods rely on that when they dereference it.
  std::optional<Json> body;
  if (req.method == "POST" || req.method == "PATCH") {
    // An exact comparison: a charset after the media type is refused.
    if (seen.contentType != "application/json") return error(res, 400, "Content-Type must be application/json");
    try {
      body = Json::parse(req.body);
    } catch (const nlohmann::json::exception&) {
      return error(res, 400, "Invalid JSON body");
    }
    if (!body->is_object()) return error(res, 400, "Invalid JSON body");
  }
  route(req, res, body);
}

void HelixRewardsFake::route(const httplib::Request& req, httplib::Response& res, const std::optional<Json>& body) {
  // Polls and predictions name the broadcaster in the body of a POST or PATCH, the others in the query.
  std::string broadcaster = param(req, "broadcaster_id");
  bool inBody = (req.path == "/helix/polls" || req.path == "/helix/predictions") && body;
  // For these requests the query no longer counts: a body without a text broadcaster_id gets the
  // 400 below even when the query names one.
  if (inBody) broadcaster = isText(*body, "broadcaster_id") ? (*body)["broadcaster_id"].get<std::string>() : "";
  if (broadcaster.empty()) return error(res, 400, "Missing required parameter \"broadcaster_id\"");
  if (broadcaster != broadcasterId_)
    return error(res, 401, "The ID in broadcaster_id must match the user ID found in the request's OAuth token.");

  if (req.path == "/helix/channel_points/custom_rewards") return rewards(req, res, body);
  if (req.path == "/helix/channel_points/custom_rewards/redemptions") return redemptions(req, res, body);
  if (req.path == "/helix/polls") return polls(req, res, body);
  return predictions(req, res, body);
}

// Settings that Reward does not hold are sent as constants: limits and cooldown are off, and the
// reward is in stock and not paused. A request that sets them leaves the answer unchanged.
HelixRewardsFake::Json HelixRewardsFake::rewardJson(const Reward& r) const {
  return {{"broadcaster_id", broadcasterId_},
          {"broadcaster_login", "streamer"},
          {"broadcaster_name", "Streamer"},
          {"id", r.id},
          {"title", r.title},
          {"prompt", r.prompt},
          {"cost", r.cost},
          {"image", nullptr},
          {"default_image",
           {{"url_1x", "https://static-cdn.example/1.png"},
            {"url_2x", "https://static-cdn.example/2.png"},
            {"url_4x", "https://static-cdn.example/4.png"}}},
          {"background_color", r.background_color},
          {"is_enabled", r.is_enabled},
          {"is_user_input_required", r.is_user_input_required},
          {"max_per_stream_setting", {{"is_enabled", false}, {"max_per_stream", 0}}},
          {"max_per_user_per_stream_setting", {{"is_enabled", false}, {"max_per_user_per_stream", 0}}},
          {"global_cooldown_setting", {{"is_enabled", false}, {"global_cooldown_seconds", 0}}},
          {"is_paused", false},
          {"is_in_stock", true},
          {"should_redemptions_skip_request_queue", r.should_redemptions_skip_request_queue},
          {"redemptions_redeemed_current_stream", nullptr},
          {"cooldown_expires_at", nullptr}};
}

// The reward part is looked up when the answer is built, so it shows the present title and cost,
// or an empty object if the reward is gone. The user id is derived from the redemption, "12"
// giving "912", so two redemptions by the same user name carry different user ids.
HelixRewardsFake::Json HelixRewardsFake::redemptionJson(const Redemption& r) const {
  Json reward = Json::object();
  for (const auto& w : rewards_)
    if (w.id == r.reward_id) reward = {{"id", w.id}, {"title", w.title}, {"prompt", w.prompt}, {"cost", w.cost}};
  return {{"broadcaster_name", "Streamer"},
          {"broadcaster_login", "streamer"},
          {"broadcaster_id", broadcasterId_},
          {"id", r.id},
          {"user_login", r.user_name},
          {"user_id", "9" + r.id},
          {"user_name", r.user_name},
          {"user_input", r.user_input},
          {"status", r.status},
          {"redeemed_at", r.redeemed_at},
          {"reward", reward}};
}

void HelixRewardsFake::rewards(const httplib::Request& req, httplib::Response& res, const std::optional<Json>& body) {
  auto id = param(req, "id");
  // May be end(), for instance when no id was given. It is dereferenced below, after the 404
  // check; the POST branch, whose push_back could invalidate it, returns before that.
  auto found = std::find_if(rewards_.begin(), rewards_.end(), [&](const Reward& r) { return r.id == id; });
  // The second argument exempts one reward, so an update may repeat its own title. Titles are
  // compared exactly, case included.
  auto titleTaken = [&](const std::string& title, const std::string& except) {
    return std::any_of(rewards_.begin(), rewards_.end(),
                       [&](const Reward& r) { return r.title == title && r.id != except; });
  };
  if (req.method == "GET") {
    // Unless this is "true", rewards created by other clients are listed too. An unknown id gives
    // an empty list here, not the 404 of PATCH and DELETE.
    bool manageable = param(req, "only_manageable_rewards") == "true";
    Json out = Json::array();
    for (const auto& r : rewards_)
      if ((!manageable || r.creator == clientId_) && (id.empty() || r.id == id)) out.push_back(rewardJson(r));
    return data(res, std::move(out));
  }
  if (req.method == "POST") {
    const Json& b = *body;
    if (!isText(b, "title") || length(b["title"].get<std::string>()) < 1 || length(b["title"].get<std::string>()) > 45)
      return error(res, 400, "The title must be 1 to 45 characters");
    // Read as a signed 64-bit number, so -5 stays negative and is refused instead of wrapping to a
    // large cost.
    if (!b.contains("cost") || !b["cost"].is_number_integer() || b["cost"].get<std::int64_t>() < 1)
      return error(res, 400, "The cost must be at least 1");
    if (titleTaken(b["title"], "")) return error(res, 400, "CREATE_CUSTOM_REWARD_DUPLICATE_REWARD");
    Reward r;
    // The counter also numbers polls, choices, predictions and outcomes, so reward numbers can
    // have gaps.
    r.id = fmt::format("reward-{}", nextId_++);
    r.title = b["title"];
    r.cost = b["cost"].get<std::uint32_t>();
    r.prompt = b.value("prompt", "");
    r.background_color = b.value("background_color", "#9146FF");
    r.is_enabled = b.value("is_enabled", true);
    r.is_user_input_required = b.value("is_user_input_required", false);
    r.should_redemptions_skip_request_queue = b.value("should_redemptions_skip_request_queue", false);
    // Makes the new reward pass the ownership check when this client later changes or deletes it.
    r.creator = clientId_;
    rewards_.push_back(r);
    return data(res, Json::array({rewardJson(r)}));
  }
  // PATCH and DELETE share these checks, in this order: no id gives 400, an unknown id 404,
  // another client's reward 403.
  if (id.empty()) return error(res, 400, "Missing required parameter \"id\"");
  if (found == rewards_.end()) return error(res, 404, "The custom reward specified in the id field was not found.");
  if (found->creator != req.get_header_value("Client-Id"))
    return error(res, 403,
                 "The client-id specified in the header does not match the client-id that created the custom reward.");
  if (req.method == "DELETE") {
    // Redemptions go with their reward, so redemption() finds none of them afterwards. The
    // comparison uses the id from the request, not the reward about to be erased.
    std::erase_if(redemptions_, [&](const Redemption& r) { return r.reward_id == id; });
    rewards_.erase(found);
    res.status = 204;
    return;
  }
  // PATCH is what remains. Keys missing from the body leave their fields unchanged.
  const Json& b = *body;
  if (b.contains("title")) {
    if (!b["title"].is_string() || titleTaken(b["title"], id)) return error(res, 400, "Invalid title");
    found->title = b["title"];
  }
  if (b.contains("cost")) {
    if (!b["cost"].is_number_integer() || b["cost"].get<std::int64_t>() < 1) return error(res, 400, "Invalid cost");
    found->cost = b["cost"].get<std::uint32_t>();
  }
  if (b.contains("prompt")) found->prompt = b["prompt"];
  if (b.contains("background_color")) found->background_color = b["background_color"];
  if (b.contains("is_enabled")) found->is_enabled = b["is_enabled"];
  if (b.contains("should_redemptions_skip_request_queue"))
    found->should_redemptions_skip_request_queue = b["should_redemptions_skip_request_queue"];
  return data(res, Json::array({rewardJson(*found)}));
}

void HelixRewardsFake::redemptions(const httplib::Request& req, httplib::Response& res,
                                   const std::optional<Json>& body) {
  auto rewardId = param(req, "reward_id");
  if (rewardId.empty()) return error(res, 400, "Missing required parameter \"reward_id\"");
  auto reward = std::find_if(rewards_.begin(), rewards_.end(), [&](const Reward& r) { return r.id == rewardId; });
  if (reward == rewards_.end()) return error(res, 404, "The custom reward was not found.");
  // Applies to reading as well: a client cannot list the redemptions of a reward that another
  // client created.
  if (reward->creator != req.get_header_value("Client-Id"))
    return error(res, 403,
                 "The client-id specified in the header does not match the client-id that created the custom reward.");
  std::vector<std::string> ids;
  // The id may be repeated: id=1&id=2 collects both, where param() would give the first alone.
  for (auto [it, end] = req.params.equal_range("id"); it != end; ++it) ids.push_back(it->second);

  if (req.method == "GET") {
    // Either ids or a status is enough. When both are given, a redemption has to match both.
    auto status = param(req, "status");
    if (ids.empty() && status.empty()) return error(res, 400, "The status query parameter is required");
    int first = 20;
    if (req.has_param("first")) {
      try {
        first = std::stoi(param(req, "first"));
      } catch (const std::exception&) {
        // Text such as "abc" or a number too large for int becomes 0, which the range check below
        // turns into the same 400 as 51.
        first = 0;
      }
      if (first < 1 || first > 50) return error(res, 400, "The parameter \"first\" must be between 1 and 50");
    }
    std::vector<Redemption> picked;
    for (const auto& r : redemptions_)
      if (r.reward_id == rewardId && (status.empty() || r.status == status) &&
          (ids.empty() || std::find(ids.begin(), ids.end(), r.id) != ids.end()))
        picked.push_back(r);
    bool newest = param(req, "sort") == "NEWEST";
    // Times are compared as text, which gives the right order as long as they share one RFC 3339
    // form and offset. Equal times keep the order in which they were added; the oldest comes first
    // unless NEWEST is asked for.
    std::stable_sort(picked.begin(), picked.end(), [newest](const Redemption& a, const Redemption& b) {
      return newest ? a.redeemed_at > b.redeemed_at : a.redeemed_at < b.redeemed_at;
    });
    // Cut after sorting, so first=1 with NEWEST gives the latest one. The size test is needed
    // because resize() would otherwise pad a short list with blank redemptions.
    if (picked.size() > static_cast<std::size_t>(first)) picked.resize(static_cast<std::size_t>(first));
    Json out = Json::array();
    for (const auto& r : picked) out.push_back(redemptionJson(r));
    return data(res, std::move(out), true);
  }
  if (req.method != "PATCH") return error(res, 404, "Not Found");
  if (ids.empty()) return error(res, 400, "Missing required parameter \"id\"");
  const Json& b = *body;
  if (!isText(b, "status") || (b["status"] != "FULFILLED" && b["status"] != "CANCELED"))
    return error(res, 400, "The status must be FULFILLED or CANCELED");
  Json out = Json::array();
  // Ids that are unknown or already settled are passed over without an error: for ids 1 and 2 with
  // 2 already FULFILLED, the answer lists 1 alone. The 404 comes when nothing was changed.
  for (auto& r : redemptions_) {
    if (r.reward_id == rewardId && r.status == "UNFULFILLED" && std::find(ids.begin(), ids.end(), r.id) != ids.end()) {
      // Set before the JSON is built, so the answer shows the new status. It is final: a second
      // PATCH for this redemption alone gets the 404.
      r.status = b["status"];
      out.push_back(redemptionJson(r));
    }
  }
  if (out.empty())
    return error(res, 404,
                 "The redemptions specified by the id query parameter were not found or their statuses weren't "
                 "marked as UNFULFILLED.");
  return data(res, std::move(out));
}

void HelixRewardsFake::polls(const httplib::Request& req, httplib::Response& res, const std::optional<Json>& body) {
  if (req.method == "GET") {
    Json out = Json::array();
    // Returns all polls, newest first; query parameters such as id or first do not narrow the
    // list.
    for (const auto& p : polls_) out.push_back(p);
    return data(res, std::move(out), true);
  }
  const Json& b = *body;
  if (req.method == "POST") {
    if (!isText(b, "title") || length(b["title"].get<std::string>()) < 1 || length(b["title"].get<std::string>()) > 60)
      return error(res, 400, "The title must be 1 to 60 characters");
    if (!titledList(b, "choices", 2, 5)) return error(res, 400, "A poll must have 2 to 5 choices of 1 to 25 characters");
    if (!secondsWithin(b, "duration", 15, 1800)) return error(res, 400, "The duration must be 15 to 1800 seconds");
    // Polls that were terminated or archived do not block a new one.
    if (std::any_of(polls_.begin(), polls_.end(), [](const Json& p) { return p["status"] == "ACTIVE"; }))
      return error(res, 400, "The broadcaster already has an active poll");
    Json choices = Json::array();
    // Choices take their ids before the poll does: with the counter at 5, two choices become
    // choice-5 and choice-6 and the poll poll-7.
    for (const auto& c : b["choices"])
      choices.push_back({{"id", fmt::format("choice-{}", nextId_++)},
                         {"title", c["title"]},
                         {"votes", 0},
                         {"channel_points_votes", 0},
                         {"bits_votes", 0}});
    Json poll = {{"id", fmt::format("poll-{}", nextId_++)},
                 {"broadcaster_id", broadcasterId_},
                 {"broadcaster_name", "Streamer"},
                 {"broadcaster_login", "streamer"},
                 {"title", b["title"]},
                 {"choices", choices},
                 {"bits_voting_enabled", false},
                 {"bits_per_vote", 0},
                 {"channel_points_voting_enabled", false},
                 {"channel_points_per_vote", 0},
                 {"status", "ACTIVE"},
                 {"duration", b["duration"]},
                 {"started_at", now()},
                 {"ended_at", nullptr}};
    // Inserted at the front, which is what keeps the GET list newest first.
    polls_.insert(polls_.begin(), poll);
    return data(res, Json::array({poll}));
  }
  if (req.method != "PATCH") return error(res, 404, "Not Found");
  if (!isText(b, "id")) return error(res, 400, "Missing required parameter \"id\"");
  if (!isText(b, "status") || (b["status"] != "TERMINATED" && b["status"] != "ARCHIVED"))
    return error(res, 400, "The status must be TERMINATED or ARCHIVED");
  for (auto& p : polls_) {
    if (p["id"] != b["id"]) continue;
    // Both permitted statuses end the poll, so it can be changed once; a second PATCH is refused
    // here and ended_at keeps its first value.
    if (p["status"] != "ACTIVE") return error(res, 400, "The poll is not active");
    p["status"] = b["status"];
    p["ended_at"] = now();
    return data(res, Json::array({p}));
  }
  return error(res, 400, "The poll was not found");
}

void HelixRewardsFake::predictions(const httplib::Request& req, httplib::Response& res,
                                   const std::optional<Json>& body) {
  if (req.method == "GET") {
    Json out = Json::array();
    for (const auto& p : predictions_) out.push_back(p);
    return data(res, std::move(out), true);
  }
  const Json& b = *body;
  if (req.method == "POST") {
    if (!isText(b, "title") || length(b["title"].get<std::string>()) < 1 || length(b["title"].get<std::string>()) > 45)
      return error(res, 400, "The title must be 1 to 45 characters");
    if (!titledList(b, "outcomes", 2, 10))
      return error(res, 400, "A prediction must have 2 to 10 outcomes of 1 to 25 characters");
    if (!secondsWithin(b, "prediction_window", 30, 1800))
      return error(res, 400, "The prediction window must be 30 to 1800 seconds");
    // A locked prediction still awaits its outcome, so it blocks a new one just as an active one
    // does.
    if (std::any_of(predictions_.begin(), predictions_.end(),
                    [](const Json& p) { return p["status"] == "ACTIVE" || p["status"] == "LOCKED"; }))
      return error(res, 400, "The broadcaster already has an active prediction");
    Json outcomes = Json::array();
    const auto& given = b["outcomes"];
    // With exactly two outcomes the first is BLUE and the second PINK; with three or more they are
    // all BLUE.
    for (std::size_t i = 0; i < given.size(); ++i)
      outcomes.push_back({{"id", fmt::format("outcome-{}", nextId_++)},
                          {"title", given[i]["title"]},
                          {"users", 0},
                          {"channel_points", 0},
                          {"top_predictors", nullptr},
                          {"color", given.size() == 2 && i == 1 ? "PINK" : "BLUE"}});
    Json prediction = {{"id", fmt::format("prediction-{}", nextId_++)},
                       {"broadcaster_id", broadcasterId_},
                       {"broadcaster_name", "Streamer"},
                       {"broadcaster_login", "streamer"},
                       {"title", b["title"]},
                       {"winning_outcome_id", nullptr},
                       {"outcomes", outcomes},
                       {"prediction_window", b["prediction_window"]},
                       {"status", "ACTIVE"},
                       {"created_at", now()},
                       {"ended_at", nullptr},
                       {"locked_at", nullptr}};
    predictions_.insert(predictions_.begin(), prediction);
    return data(res, Json::array({prediction}));
  }
  if (req.method != "PATCH") return error(res, 404, "Not Found");
  if (!isText(b, "id")) return error(res, 400, "Missing required parameter \"id\"");
  if (!isText(b, "status") || (b["status"] != "RESOLVED" && b["status"] != "CANCELED" && b["status"] != "LOCKED"))
    return error(res, 400, "The status must be RESOLVED, CANCELED or LOCKED");
  for (auto& p : predictions_) {
    if (p["id"] != b["id"]) continue;
    // Both open states can move on: an active prediction may be locked first or ended directly,
    // while a resolved or canceled one is final.
    if (p["status"] != "ACTIVE" && p["status"] != "LOCKED") return error(res, 400, "The prediction has ended");
    if (b["status"] == "RESOLVED") {
      // Resolving needs a winner from this prediction's own outcomes. The check comes before the
      // first write, so a refusal leaves the prediction unchanged.
      bool known = isText(b, "winning_outcome_id") &&
                   std::any_of(p["outcomes"].begin(), p["outcomes"].end(),
                               [&](const Json& o) { return o["id"] == b["winning_outcome_id"]; });
      if (!known) return error(res, 400, "The winning_outcome_id must name one of the outcomes");
      p["winning_outcome_id"] = b["winning_outcome_id"];
    }
    p["status"] = b["status"];
    // Locking leaves ended_at null because the prediction can still be resolved or canceled. One
    // that ends straight from ACTIVE keeps locked_at null, and a canceled one has no winner.
    if (b["status"] == "LOCKED")
      p["locked_at"] = now();
    else
      p["ended_at"] = now();
    return data(res, Json::array({p}));
  }
  // An unknown id gets 400 here, as it does for polls, whereas rewards and redemptions answer 404.
  return error(res, 400, "The prediction was not found");
}

}  // namespace fakes
