/*
 * Every request goes through handle, which takes the one mutex, records the request, gives canned
 * answers and stalls the first say, and then picks the sign-in page, the token endpoint or the API
 * by path. A sign-in runs through the maps: authorize stores a code, token trades it for tokens
 * made by issueTokens, and api looks up the access token before it answers. The setters take the
 * same mutex, so a request never sees one half applied. The private handlers run with the mutex
 * already held and must not call the public setters or getters that lock it, since it is not
 * recursive.
 */
#include "fakes/spotify/server.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

#include "fakes/snapshot.h"

namespace fakes {
namespace {

using Json = SpotifyFake::Json;

void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

// `which` is a key in the errors snapshot. A key that is not there throws from at() instead of
// sending an empty error body.
void error(httplib::Response& res, int status, const char* which) {
  reply(res, status, snapshot("spotify", "errors").at(which));
}

// The S256 transform of PKCE: the 32-byte hash of the verifier's text becomes 43 characters of
// URL-safe base64, the one "=" of padding dropped. Standard base64 or kept padding would never
// match the challenge a client sends.
std::string challengeOf(const std::string& verifier) {
  return QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

std::string param(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

// The first field of that name wins when it is repeated. A missing field reads as an empty one, so
// callers refuse it by the same comparison that refuses a wrong value.
std::string field(const std::vector<std::pair<std::string, std::string>>& form, const char* key) {
  for (const auto& [k, v] : form)
    if (k == key) return v;
  return {};
}

// Form fields as sent: "+" is a space, every other byte as its percent-encoding says.
std::vector<std::pair<std::string, std::string>> formOf(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  // The plus signs are replaced before the percent-decoding, so an encoded plus survives:
  // "a+b%2Bc" gives "a b+c". In the other order both would end as spaces.
  for (const auto& [key, value] :
       QUrlQuery(QString::fromStdString(body).replace('+', ' ')).queryItems(QUrl::FullyDecoded))
    out.emplace_back(key.toStdString(), value.toStdString());
  return out;
}

}  // namespace

SpotifyFake::SpotifyFake() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get("/.*", handler);
  server_.Post("/.*", handler);
  server_.Put("/.*", handler);
  // One request per connection: no idle kept-alive connection is left holding a worker when the
  // fake stops.
  server_.set_keep_alive_max_count(1);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the Spotify fake could not bind");
  // The port is bound and stored before this thread exists, so handlers can read port_ without a
  // race. The wait that follows lets the constructor return only when the server is running, so a
  // test can send its first request at once.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

SpotifyFake::~SpotifyFake() {
  // This has to come first: a stalled handler sits in a condition wait that stopping the server
  // does not end, and the join would then wait for it forever. The join in turn keeps handlers
  // from outliving the members they use.
  answers_.close();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string SpotifyFake::accountsUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string SpotifyFake::apiUrl() const { return accountsUrl() + "/v1"; }

void SpotifyFake::registerRedirect(const std::string& uri) {
  std::lock_guard lk(mutex_);
  redirects_.push_back(uri);
}
void SpotifyFake::deny(bool refuse) {
  std::lock_guard lk(mutex_);
  deny_ = refuse;
}
void SpotifyFake::rotate(bool rotateRefreshTokens) {
  std::lock_guard lk(mutex_);
  rotate_ = rotateRefreshTokens;
}
void SpotifyFake::setLifetime(std::int64_t seconds) {
  std::lock_guard lk(mutex_);
  lifetime_ = seconds;
}
void SpotifyFake::issue(const std::string& clientId, const std::string& accessToken, const std::string& refreshToken) {
  std::lock_guard lk(mutex_);
  // False means not expired, so issuing a token again that had expired makes it live once more.
  accessTokens_[accessToken] = false;
  refreshTokens_[refreshToken] = clientId;
}
void SpotifyFake::expireAccessTokens() {
  std::lock_guard lk(mutex_);
  // Tokens are marked, not erased, so that api can tell an expired token from one it never issued.
  for (auto& [token, expired] : accessTokens_) expired = true;
}
void SpotifyFake::setUser(std::optional<std::string> displayName, std::vector<std::string> images) {
  std::lock_guard lk(mutex_);
  displayName_ = std::move(displayName);
  images_ = std::move(images);
}
void SpotifyFake::setPlaying(std::optional<Json> track, bool isPlaying, std::uint64_t progressMs) {
  std::lock_guard lk(mutex_);
  playing_ = std::move(track);
  isPlaying_ = isPlaying;
  progressMs_ = progressMs;
}
void SpotifyFake::setQueue(std::vector<Json> tracks) {
  std::lock_guard lk(mutex_);
  queue_ = std::move(tracks);
}
void SpotifyFake::setDeviceActive(bool active) {
  std::lock_guard lk(mutex_);
  deviceActive_ = active;
}
bool SpotifyFake::isPlaying() const {
  std::lock_guard lk(mutex_);
  return isPlaying_;
}

Json SpotifyFake::track(const std::string& name, const std::vector<std::string>& artists, std::uint64_t durationMs) {
  auto out = snapshot("spotify", "track");
  // The snapshot's first artist is copied before the array is emptied and serves as the template
  // for each name, so members other than the name are alike for all. No names give an empty array.
  const auto artist = out["artists"].at(0);
  out["artists"] = Json::array();
  for (const auto& a : artists) {
    auto entry = artist;
    entry["name"] = a;
    out["artists"].push_back(entry);
  }
  out["name"] = name;
  out["duration_ms"] = durationMs;
  return out;
}

std::vector<SpotifyFake::Seen> SpotifyFake::requests() const {
  std::lock_guard lk(mutex_);
  return seen_;
}
std::vector<SpotifyFake::Seen> SpotifyFake::requests(const std::string& path) const {
  auto all = requests();
  // The filter works on a copy, after the other overload has released the mutex; holding it across
  // that call would deadlock.
  std::erase_if(all, [&](const Seen& s) { return s.path != path; });
  return all;
}

void SpotifyFake::handle(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock lk(mutex_);
  Seen seen{req.method, req.path, "", req.body, {}, req.get_header_value("Authorization")};
  // Cut from the raw target to keep the encoding: "/authorize?state=a%20b" is recorded as
  // "state=a%20b".
  if (auto q = req.target.find('?'); q != std::string::npos) seen.query = req.target.substr(q + 1);
  if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
    seen.form = formOf(req.body);
  // Recorded before any canned answer or stall applies, so a test can see a request that is still
  // being held.
  seen_.push_back(seen);

  // A stall releases the mutex while it waits, so other requests and setters go on, and the code
  // below reads the data as it is after the wait.
  if (answers_.intercept(lk, req.path, res, "application/json; charset=utf-8")) return;
  if (req.path == "/authorize" && req.method == "GET") return authorize(req, res);
  if (req.path == "/api/token" && req.method == "POST") return token(seen, res);
  // Drops "/v1" but keeps the slash: "/v1/me" is passed on as "/me".
  if (req.path.starts_with("/v1/")) return api(req.path.substr(3), req, res);
  res.status = 404;
}

// As the service does: an unknown redirect URI is refused on the page itself; everything after it
// goes back to the app through the redirect.
void SpotifyFake::authorize(const httplib::Request& req, httplib::Response& res) {
  const auto clientId = param(req, "client_id");
  const auto redirect = param(req, "redirect_uri");
  if (clientId.empty()) {
    res.status = 400;
    res.set_content("INVALID_CLIENT: Invalid client", "text/plain");
    return;
  }
  if (std::ranges::find(redirects_, redirect) == redirects_.end()) {
    res.status = 400;
    res.set_content("INVALID_CLIENT: Invalid redirect URI", "text/plain");
    return;
  }
  QUrlQuery back;
  const auto state = QString::fromStdString(param(req, "state"));
  if (deny_) {
    back.addQueryItem("error", "access_denied");
  } else if (param(req, "response_type") != "code" || param(req, "code_challenge_method") != "S256" ||
             param(req, "code_challenge").empty()) {
    back.addQueryItem("error", "invalid_request");
  } else {
    const auto code = "AQ" + std::to_string(++issued_) + "-fake-code_" + std::to_string(port_);
    // Keeps what the token request has to match later: the client, the exact redirect URI and the
    // challenge.
    codes_[code] = {clientId, redirect, param(req, "code_challenge")};
    back.addQueryItem("code", QString::fromStdString(code));
  }
  // The state is encoded first because the query takes its text as already encoded: a literal
  // "%41" goes out as "%2541" and comes back as "%41", where unencoded it would come back as "A".
  if (!state.isEmpty()) back.addQueryItem("state", QString(QUrl::toPercentEncoding(state)));
  res.status = 302;
  res.set_header("Location", redirect + "?" + back.toString(QUrl::FullyEncoded).toStdString());
}

Json SpotifyFake::issueTokens(const std::string& clientId, bool withRefresh) {
  auto out = snapshot("spotify", "token");
  // The counter is shared with the codes, so no number repeats: after a first code numbered 1, the
  // tokens are "BQ2-fake-access" and "AQ2-fake-refresh".
  const auto n = std::to_string(++issued_);
  const auto access = "BQ" + n + "-fake-access";
  accessTokens_[access] = false;
  out["access_token"] = access;
  out["expires_in"] = lifetime_;
  if (withRefresh) {
    const auto refresh = "AQ" + n + "-fake-refresh";
    refreshTokens_[refresh] = clientId;
    out["refresh_token"] = refresh;
  } else {
    // The snapshot may carry a refresh token of its own; left in, the client would store one that
    // refreshTokens_ does not know.
    out.erase("refresh_token");
  }
  return out;
}

void SpotifyFake::token(const Seen& seen, httplib::Response& res) {
  const auto grant = field(seen.form, "grant_type");
  const auto clientId = field(seen.form, "client_id");
  if (grant == "authorization_code") {
    auto code = codes_.find(field(seen.form, "code"));
    if (code == codes_.end()) return error(res, 400, "invalidGrant");
    // A copy, because the erase below destroys the stored entry and the checks still need it.
    const Code issued = code->second;
    codes_.erase(code);  // one use, also when the rest is wrong
    if (issued.clientId != clientId) return error(res, 400, "invalidClient");
    if (issued.redirectUri != field(seen.form, "redirect_uri")) return error(res, 400, "invalidRedirect");
    if (challengeOf(field(seen.form, "code_verifier")) != issued.challenge) return error(res, 400, "invalidVerifier");
    return reply(res, 200, issueTokens(clientId, true));
  }
  if (grant == "refresh_token") {
    auto refresh = refreshTokens_.find(field(seen.form, "refresh_token"));
    // An unknown token and one that belongs to another client get the same refusal.
    if (refresh == refreshTokens_.end() || refresh->second != clientId) return error(res, 400, "invalidRefresh");
    // Without rotation the old token stays in the map and can be used again, and the answer
    // carries no new one.
    if (rotate_) refreshTokens_.erase(refresh);
    return reply(res, 200, issueTokens(clientId, rotate_));
  }
  error(res, 400, "unsupportedGrant");
}

void SpotifyFake::api(const std::string& path, const httplib::Request& req, httplib::Response& res) {
  const auto auth = req.get_header_value("Authorization");
  // The 7 is the length of "Bearer ". A missing header, another scheme and an unknown token all
  // end as invalidToken.
  auto token = auth.starts_with("Bearer ") ? accessTokens_.find(auth.substr(7)) : accessTokens_.end();
  if (token == accessTokens_.end()) return error(res, 401, "invalidToken");
  if (token->second) return error(res, 401, "expiredToken");

  if (path == "/me" && req.method == "GET") {
    auto body = snapshot("spotify", "me");
    const auto image = body["images"].at(0);
    body["display_name"] = displayName_ ? Json(*displayName_) : Json(nullptr);
    body["images"] = Json::array();
    for (const auto& url : images_) {
      auto entry = image;
      entry["url"] = url;
      body["images"].push_back(entry);
    }
    return reply(res, 200, body);
  }
  if (path == "/me/player/currently-playing" && req.method == "GET") {
    if (!playing_) {
      res.status = 204;
      return;
    }
    auto body = snapshot("spotify", "currently-playing");
    body["item"] = *playing_;
    body["is_playing"] = isPlaying_;
    body["progress_ms"] = progressMs_;
    return reply(res, 200, body);
  }
  if (path == "/me/player/queue" && req.method == "GET") {
    Json body = {{"currently_playing", playing_ ? *playing_ : Json(nullptr)}, {"queue", Json::array()}};
    for (const auto& t : queue_) body["queue"].push_back(t);
    return reply(res, 200, body);
  }
  const bool play = path == "/me/player/play" && req.method == "PUT";
  const bool pause = path == "/me/player/pause" && req.method == "PUT";
  const bool skip = (path == "/me/player/next" || path == "/me/player/previous") && req.method == "POST";
  // Next and previous need an active device too, but they leave the track and the queue as they
  // are; only play and pause change state.
  if (play || pause || skip) {
    if (!deviceActive_) return error(res, 404, "noActiveDevice");
    if (play) isPlaying_ = true;
    if (pause) isPlaying_ = false;
    res.status = 204;
    return;
  }
  // Reached only with a live token, so an unknown path without one answers 401, not 404.
  res.status = 404;
  res.set_content(R"({"error":{"status":404,"message":"Service not found"}})", "application/json; charset=utf-8");
}

}  // namespace fakes
