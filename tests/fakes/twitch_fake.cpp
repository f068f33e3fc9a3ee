/*
 * Runs a small HTTP server on its own thread that plays the sign-in redirect and the account
 * lookup. The test's thread sets tokens, grants, refusals and replacement bodies while handlers
 * read them on the server's side, so m_ guards that state. Granting and accepting are separate:
 * the redirect hands out whatever grantOnAuthorize stored, but the account lookup takes that token
 * only if addToken registered it too. browseSignIn plays the browser between this server and the
 * listener on localhost.
 */
#include "fakes/twitch_fake.h"

#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace fakes {
namespace {

void unauthorized(httplib::Response& res, const std::string& message) {
  res.status = 401;
  res.set_content(nlohmann::json{{"error", "Unauthorized"}, {"status", 401}, {"message", message}}.dump(),
                  "application/json");
}

std::string param(const QUrlQuery& q, const char* key) {
  return q.queryItemValue(key, QUrl::FullyDecoded).toStdString();
}

}  // namespace

// The routes are set before the thread starts to serve them. The port is bound here and not on the
// thread, so baseUrl is right as soon as the constructor returns.
TwitchFake::TwitchFake(std::string clientId) : clientId_(std::move(clientId)) {
  server_.Get("/oauth2/authorize", [this](const auto& req, auto& res) { handleAuthorize(req, res); });
  server_.Get("/helix/users", [this](const auto& req, auto& res) { handleUsers(req, res); });
  // The channel endpoints share the token check through this callback: nullopt means the 401 is
  // already in the response, otherwise they get the id of the token's account.
  channel_.attach(server_, [this](const httplib::Request& req, httplib::Response& res) -> std::optional<std::string> {
    auto account = authorize(req, res);
    if (!account) return std::nullopt;
    return account->id;
  });
  server_.set_keep_alive_max_count(1);  // no idle connection keeps stop() waiting
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

// The thread is joined before the members are destroyed, because the handlers running on it use
// them.
TwitchFake::~TwitchFake() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string TwitchFake::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TwitchFake::addToken(const std::string& token, Account account) {
  std::lock_guard lk(m_);
  tokens_[token] = std::move(account);
}
void TwitchFake::grantOnAuthorize(const std::string& token) {
  std::lock_guard lk(m_);
  grant_ = token;
}
void TwitchFake::declineOnAuthorize(bool decline) {
  std::lock_guard lk(m_);
  decline_ = decline;
}
// A nonzero status comes before the token check and before answerUsersWith, so even a call with an
// unknown token gets it. The request is still recorded.
void TwitchFake::failUsers(int status, std::string body) {
  std::lock_guard lk(m_);
  failStatus_ = status;
  failBody_ = std::move(body);
}
// Unlike failUsers, this body is sent only after the token and the Client-Id were accepted.
void TwitchFake::answerUsersWith(std::string body) {
  std::lock_guard lk(m_);
  usersBody_ = std::move(body);
}
std::vector<TwitchFake::Seen> TwitchFake::requests() const {
  std::lock_guard lk(m_);
  return seen_;
}

void TwitchFake::handleAuthorize(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lk(m_);
  seen_.push_back({req.path, "", req.get_param_value("client_id")});
  // The real service answers a bad client or redirect with its own error page, not a redirect.
  QUrlQuery query(QString::fromStdString(req.target.substr(req.target.find('?') + 1)));
  // For an address without a '?', find gives npos and npos + 1 is 0, so the whole target is parsed
  // as a query. It then lacks the parameters checked below and ends in the 400.
  auto redirect = param(query, "redirect_uri");
  if (param(query, "client_id") != clientId_ || param(query, "response_type") != "token" ||
      redirect.rfind("http://localhost:", 0) != 0) {
    res.status = 400;
    res.set_content(R"({"status":400,"message":"invalid client or redirect"})", "application/json");
    return;
  }
  // The state is kept percent-encoded because it is pasted into another address: a "%26" decoded
  // to '&' would split it into two parameters.
  auto state = query.queryItemValue("state", QUrl::FullyEncoded).toStdString();
  res.status = 302;
  // A refusal travels in the query, which the listener receives, while a token travels in the
  // fragment, which a browser keeps to itself.
  if (decline_) {
    res.set_header("Location",
                   redirect + "?error=access_denied&error_description=The+user+denied+you+access&state=" + state);
  } else {
    auto scope = query.queryItemValue("scope", QUrl::FullyEncoded).toStdString();
    res.set_header("Location", redirect + "#access_token=" + grant_ + "&scope=" + scope + "&state=" + state +
                                   "&token_type=bearer");
  }
}

void TwitchFake::handleUsers(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lk(m_);
  auto authorization = req.get_header_value("Authorization");
  auto clientId = req.get_header_value("Client-Id");
  seen_.push_back({req.path, authorization, clientId});
  if (failStatus_) {
    res.status = failStatus_;
    res.set_content(failBody_, "application/json");
    return;
  }
  const std::string bearer = "Bearer ";
  // The scheme is matched exactly: "Bearer abc" looks up "abc", while "bearer abc" or a missing
  // header ends at tokens_.end().
  auto account = authorization.rfind(bearer, 0) == 0 ? tokens_.find(authorization.substr(bearer.size())) : tokens_.end();
  if (account == tokens_.end()) return unauthorized(res, "Invalid OAuth token");
  if (clientId != clientId_) return unauthorized(res, "Client ID and OAuth token do not match");
  if (!usersBody_.empty()) {
    res.set_content(usersBody_, "application/json");
    return;
  }
  const auto& a = account->second;
  nlohmann::ordered_json user = {{"id", a.id},
                                 {"login", a.login},
                                 {"display_name", a.display_name},
                                 {"type", ""},
                                 {"broadcaster_type", a.broadcaster_type},
                                 {"description", ""},
                                 {"profile_image_url", "https://static-cdn.example/p.png"},
                                 {"offline_image_url", ""},
                                 {"view_count", 0},
                                 {"created_at", "2016-12-14T20:32:28Z"}};
  // The inner braces make a list of one, so the record arrives inside a "data" array.
  res.set_content(nlohmann::ordered_json{{"data", {user}}}.dump(), "application/json");
}

// Locks m_ itself, so a caller must not hold it; handleUsers does hold it and makes the same
// checks on its own. The account is returned as a copy because the map may change once the lock is
// released.
std::optional<TwitchFake::Account> TwitchFake::authorize(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lk(m_);
  const std::string bearer = "Bearer ";
  auto authorization = req.get_header_value("Authorization");
  auto account = authorization.rfind(bearer, 0) == 0 ? tokens_.find(authorization.substr(bearer.size())) : tokens_.end();
  if (account == tokens_.end()) {
    unauthorized(res, "Invalid OAuth token");
    return std::nullopt;
  }
  if (req.get_header_value("Client-Id") != clientId_) {
    unauthorized(res, "Client ID and OAuth token do not match");
    return std::nullopt;
  }
  return account->second;
}

std::string browseSignIn(const std::string& authorizeUrl) {
  QUrl authorize(QString::fromStdString(authorizeUrl));
  httplib::Client identity(authorize.host().toStdString(), authorize.port());
  // The client already holds host and port, so only path and query are sent. It does not follow
  // redirects by default, which leaves the 302 and its Location to be read here.
  auto step = identity.Get(authorize.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString());
  if (!step || step->status != 302) return "identity service did not redirect";

  QUrl callback(QString::fromStdString(step->get_header_value("Location")));
  httplib::Client listener("localhost", callback.port());
  auto page = listener.Get(callback.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment)
                               .toStdString());
  if (!page || page->status != 200) return "listener did not serve the page";

  // The page's script: the token from the fragment, a refusal from the query or the fragment.
  QUrlQuery fragment(callback.fragment(QUrl::FullyEncoded));
  QUrlQuery query(callback.query(QUrl::FullyEncoded));
  // The fragment wins when both parts have the key. QUrlQuery leaves '+' as it is, so it is turned
  // into a space here and the value is encoded again for the next address: "The+user" becomes
  // "The%20user".
  auto pick = [&](const char* key) {
    auto v = fragment.hasQueryItem(key) ? fragment.queryItemValue(key, QUrl::FullyDecoded)
                                        : query.queryItemValue(key, QUrl::FullyDecoded);
    return QString::fromUtf8(QUrl::toPercentEncoding(v.replace('+', ' '))).toStdString();
  };
  std::string complete;
  if (query.hasQueryItem("error") || fragment.hasQueryItem("error"))
    complete = "/complete?error=" + pick("error") + "&error_description=" + pick("error_description") +
               "&state=" + pick("state");
  else
    complete = "/complete?token=" + pick("access_token") + "&state=" + pick("state");
  // Any status counts as an answer and is returned with its body, so a listener that refuses shows
  // up as text starting with, say, "400 ".
  auto done = listener.Get(complete);
  if (!done) return "listener did not answer";
  return std::to_string(done->status) + " " + done->body;
}

}  // namespace fakes
