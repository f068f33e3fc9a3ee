/*
 * Runs an HTTP server on a loopback port in its own thread and passes requests to the endpoint
 * groups. handle logs each request, and answerRequest then takes it through a fixed order: drops,
 * the authorize page, the token and client check, the rate limit, canned answers, and last the
 * groups until one returns true. handle holds the shared lock from start to end, so requests are
 * answered one at a time, and the setters take the same lock, so a test can change the setup while
 * the server runs.
 */
#include "fakes/twitch/server.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace fakes {
namespace {

std::string param(const QUrlQuery& q, const char* key) {
  return q.queryItemValue(key, QUrl::FullyDecoded).toStdString();
}

// Returns the raw, still encoded text after the first '?': "/a?b=%20" gives "b=%20", and a target
// without '?' gives an empty string.
std::string queryOf(const httplib::Request& req) {
  auto q = req.target.find('?');
  return q == std::string::npos ? "" : req.target.substr(q + 1);
}

}  // namespace

TwitchFake::TwitchFake(std::string clientId) : clientId_(std::move(clientId)) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  const char* everything = "/.*";
  server_.Get(everything, handler);
  server_.Post(everything, handler);
  server_.Patch(everything, handler);
  server_.Put(everything, handler);
  server_.Delete(everything, handler);
  // One request a connection: no idle keep-alive connection holds the server up when it stops.
  server_.set_keep_alive_max_count(1);
  // Bound before the thread starts, so port_ is known by the time baseUrl can be called.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the Twitch fake could not bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A stop before the loop runs would be lost and the join would never return.
  while (!server_.is_running()) std::this_thread::yield();
}

TwitchFake::~TwitchFake() {
  // The thread sits in listen_after_bind until the stop, so the join has to come second.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string TwitchFake::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TwitchFake::addToken(const std::string& token, Account account) {
  std::lock_guard lk(shared_.lock);
  tokens_[token] = std::move(account);
}
void TwitchFake::grantOnAuthorize(const std::string& token) {
  std::lock_guard lk(shared_.lock);
  grant_ = token;
}
void TwitchFake::declineOnAuthorize(bool decline) {
  std::lock_guard lk(shared_.lock);
  decline_ = decline;
}
void TwitchFake::answer(const std::string& method, const std::string& path, int status, std::string body,
                        std::map<std::string, std::string> params) {
  std::lock_guard lk(shared_.lock);
  // Entries stay until clearAnswers, and cannedFor takes the first match, so an earlier entry
  // hides a later one for the same request.
  canned_.push_back({method, path, std::move(params), status, std::move(body)});
}
void TwitchFake::answerCut(const std::string& method, const std::string& path, int status, std::string body,
                           std::size_t bodyBytes) {
  std::lock_guard lk(shared_.lock);
  canned_.push_back({method, path, {}, status, std::move(body), bodyBytes});
}
void TwitchFake::dropAnswers(const std::string& method, const std::string& path) {
  std::lock_guard lk(shared_.lock);
  drops_.emplace_back(method, path);
}
void TwitchFake::clearAnswers() {
  std::lock_guard lk(shared_.lock);
  canned_.clear();
  drops_.clear();
}
std::vector<TwitchFake::Seen> TwitchFake::requests() const {
  std::lock_guard lk(shared_.lock);
  return seen_;
}
void TwitchFake::clearRequests() {
  std::lock_guard lk(shared_.lock);
  seen_.clear();
}

void TwitchFake::rateLimit(int points, std::function<std::chrono::system_clock::time_point()> now) {
  std::lock_guard lk(shared_.lock);
  ratePoints_ = points;
  // An empty function keeps the clock now in use. The buckets are dropped because their points and
  // times belong to the old limit and clock; each token starts full again.
  if (now) rateNow_ = std::move(now);
  buckets_.clear();
}

void TwitchFake::handle(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lk(shared_.lock);
  seen_.push_back({req.method,
                   req.path,
                   queryOf(req),
                   {req.params.begin(), req.params.end()},
                   req.body,
                   req.get_header_value("Content-Type"),
                   req.get_header_value("Authorization"),
                   req.get_header_value("Client-Id"),
                   rateNow_()});
  // The index stays right while answerRequest runs, because the lock keeps clearRequests and other
  // requests out.
  const std::size_t index = seen_.size() - 1;
  answerRequest(req, res);
  seen_[index].status = res.status < 0 ? 200 : res.status;  // httplib leaves it unset for a plain 200
}

// Keeps a token bucket for each Authorization header, refilled evenly over a minute. With a limit
// of 120 it gains 2 points a second: the first request leaves 119, and the bucket is full again
// after half a second.
bool TwitchFake::charge(const httplib::Request& req, httplib::Response& res) {
  const auto now = rateNow_();
  const double full = ratePoints_;
  const double perSecond = full / 60.0;
  auto [it, fresh] = buckets_.try_emplace(req.get_header_value("Authorization"), Bucket{full, now});
  Bucket& bucket = it->second;
  const double elapsed = std::chrono::duration<double>(now - bucket.at).count();
  // Capped at the limit however long the pause was; a clock that goes backwards adds nothing
  // instead of taking points away.
  bucket.points = std::min(full, bucket.points + std::max(0.0, elapsed) * perSecond);
  bucket.at = now;
  // Points are fractional, so a balance of 0.5 is refused and reported as 0 remaining. A refusal
  // spends nothing.
  const bool allowed = bucket.points >= 1;
  if (allowed) bucket.points -= 1;
  const auto untilFull = std::chrono::duration<double>((full - bucket.points) / perSecond);
  // Rounded up to whole epoch seconds, so the time given is not earlier than the moment the bucket
  // is full.
  const auto reset = std::chrono::ceil<std::chrono::seconds>((now + untilFull).time_since_epoch()).count();
  res.set_header("Ratelimit-Limit", std::to_string(ratePoints_));
  res.set_header("Ratelimit-Remaining", std::to_string(static_cast<int>(bucket.points)));
  res.set_header("Ratelimit-Reset", std::to_string(reset));
  if (!allowed) twitch::refuse(res, 429, "Too Many Requests");
  return allowed;
}

void TwitchFake::answerRequest(const httplib::Request& req, httplib::Response& res) {
  // Drops come before the token check, so they also apply to the authorize page and to requests
  // with a bad token.
  for (const auto& [method, path] : drops_)
    if (method == req.method && path == req.path) AnswerControlServer::dropAnswer();
  if (req.path == "/oauth2/authorize" && req.method == "GET") return authorizePage(req, res);
  if (!req.path.starts_with("/helix/")) return twitch::refuse(res, 404, "Not Found");

  auto account = accountOf(req, res);
  if (!account) return;
  // Only requests with a known token and the right client id cost a point, and those that get a
  // canned answer cost one too.
  if (!charge(req, res)) return;
  if (const Canned* canned = cannedFor(req)) {
    res.status = canned->status;
    res.set_content(canned->body, "application/json");
    // Only answerCut sets bodyBytes. A count of 0 still counts as set.
    if (canned->bodyBytes) AnswerControlServer::cutBodyAfter(*canned->bodyBytes);
    return;
  }
  const twitch::Call call{req, *account};
  if (req.path == "/helix/users" && req.method == "GET") return users(call, res);
  // The first group to return true ends the search, so a group must leave the response alone when
  // it returns false.
  for (twitch::Group* group :
       std::initializer_list<twitch::Group*>{&channel_, &directory_, &rewards_, &polls_, &eventsub_, &raids_})
    if (group->handle(call, res)) return;
  twitch::refuse(res, 404, "Not Found");
}

std::optional<TwitchFake::Account> TwitchFake::accountOf(const httplib::Request& req, httplib::Response& res) {
  const std::string bearer = "Bearer ";
  auto authorization = req.get_header_value("Authorization");
  auto account = authorization.starts_with(bearer) ? tokens_.find(authorization.substr(bearer.size())) : tokens_.end();
  if (account == tokens_.end()) {
    twitch::refuse(res, 401, "Invalid OAuth token");
    return std::nullopt;
  }
  if (req.get_header_value("Client-Id") != clientId_) {
    twitch::refuse(res, 401, "Client ID and OAuth token do not match");
    return std::nullopt;
  }
  return account->second;
}

// An empty method or path matches any. The listed params must all be there with equal values, and
// extra ones in the request are ignored. The pointer returned leads into canned_, so it holds only
// while the lock keeps that list unchanged.
const TwitchFake::Canned* TwitchFake::cannedFor(const httplib::Request& req) const {
  auto matches = [&](const Canned& c) {
    if (!c.method.empty() && c.method != req.method) return false;
    if (!c.path.empty() && c.path != req.path) return false;
    return std::all_of(c.params.begin(), c.params.end(), [&](const auto& p) {
      return req.has_param(p.first) && req.get_param_value(p.first) == p.second;
    });
  };
  auto it = std::find_if(canned_.begin(), canned_.end(), matches);
  return it == canned_.end() ? nullptr : &*it;
}

void TwitchFake::authorizePage(const httplib::Request& req, httplib::Response& res) {
  // The real service answers a bad client or redirect with its own error page, not a redirect.
  QUrlQuery query(QString::fromStdString(queryOf(req)));
  auto redirect = param(query, "redirect_uri");
  if (param(query, "client_id") != clientId_ || param(query, "response_type") != "token" ||
      !redirect.starts_with("http://localhost:")) {
    res.status = 400;
    res.set_content(R"({"status":400,"message":"invalid client or redirect"})", "application/json");
    return;
  }
  // A grant comes back in the fragment, a refusal in the query string; "state" as it was sent.
  auto state = query.queryItemValue("state", QUrl::FullyEncoded).toStdString();
  res.status = 302;
  if (decline_) {
    res.set_header("Location",
                   redirect + "?error=access_denied&error_description=The+user+denied+you+access&state=" + state);
  } else {
    // Kept percent-encoded because it goes straight into the redirect URL, where a decoded space
    // or '&' would break it.
    auto scope = query.queryItemValue("scope", QUrl::FullyEncoded).toStdString();
    res.set_header("Location",
                   redirect + "#access_token=" + grant_ + "&scope=" + scope + "&state=" + state + "&token_type=bearer");
  }
}

void TwitchFake::users(const twitch::Call& call, httplib::Response& res) {
  const Account& account = call.account;
  twitch::Json user = userRecord_;
  user["id"] = account.id;
  user["login"] = account.login;
  user["display_name"] = account.display_name;
  user["broadcaster_type"] = account.broadcaster_type;
  // With ids it looks them up; without, it answers the token's own user.
  if (directory_.users(call, res, user)) return;
  twitch::sendData(res, twitch::Json::array({std::move(user)}));
}

}  // namespace fakes
