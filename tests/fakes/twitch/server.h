#pragma once
// A loopback stand-in for Twitch, on an ephemeral port: the identity service's authorize page and
// Helix, with the endpoint groups attached to it. One rule for every Helix call, as the real
// service has: 401 unless the bearer token is one it issued and the Client-Id is the
// application's. The authorize page redirects at once, as it does for a streamer who already
// agreed (or declined). It misbehaves on demand with canned answers, and keeps every request.
#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/answer_control.h"
#include "fakes/twitch/channel.h"
#include "fakes/twitch/directory.h"
#include "fakes/twitch/eventsub.h"
#include "fakes/twitch/helix.h"
#include "fakes/twitch/polls.h"
#include "fakes/twitch/raids.h"
#include "fakes/twitch/rewards.h"

namespace fakes {

class TwitchFake {
 public:
  using Account = twitch::Account;

  explicit TwitchFake(std::string clientId);
  ~TwitchFake();
  TwitchFake(const TwitchFake&) = delete;
  TwitchFake& operator=(const TwitchFake&) = delete;

  std::string baseUrl() const;  // http://127.0.0.1:{port}

  // ---- the identity service ----
  // Tokens the service accepts, and the account each belongs to.
  void addToken(const std::string& token, Account account);
  // The token the next authorize grants.
  void grantOnAuthorize(const std::string& token);
  // The next authorize is declined by the streamer.
  void declineOnAuthorize(bool decline);

  // ---- misbehaviour on demand ----
  // A Helix request whose token is accepted and that matches (an empty method or path matches
  // any; every given query parameter must have that value) gets this status and body instead of
  // the service's answer, until cleared. The first match wins.
  void answer(const std::string& method, const std::string& path, int status, std::string body,
              std::map<std::string, std::string> params = {});
  // The same, with only the first `bodyBytes` of the body sent before the connection closes.
  void answerCut(const std::string& method, const std::string& path, int status, std::string body,
                 std::size_t bodyBytes);
  // Requests that match are handled as usual, then their connection closes before any of the
  // answer is sent, until cleared.
  void dropAnswers(const std::string& method, const std::string& path);
  void clearAnswers();  // and the drops

  // ---- the rate limit ----
  // As the real service counts: every Helix request of an accepted token costs a point of that
  // token's bucket, which holds `points` and fills again at `points` a minute; every such answer
  // says "Ratelimit-Limit", "Ratelimit-Remaining" and "Ratelimit-Reset" (the Unix second at which
  // the bucket is full again), and a request that finds the bucket empty is answered 429 and not
  // acted on. 800 points on the system clock unless set; `now` gives the calendar time (a test
  // may hand in the test clock's).
  void rateLimit(int points, std::function<std::chrono::system_clock::time_point()> now = {});

  // ---- what the fake saw ----
  struct Seen {
    std::string method;
    std::string path;
    std::string query;                               // the query text as sent, still percent-encoded
    std::multimap<std::string, std::string> params;  // decoded
    std::string body;
    std::string contentType;
    std::string authorization;
    std::string clientId;
    std::chrono::system_clock::time_point at;  // by the rate limit's clock
    int status = 0;                            // of the answer
  };
  std::vector<Seen> requests() const;
  void clearRequests();

  // ---- the endpoint groups ----
  HelixChannel& channel() { return channel_; }
  HelixDirectory& directory() { return directory_; }
  HelixRewards& rewards() { return rewards_; }
  HelixPolls& polls() { return polls_; }
  HelixEventSub& eventsub() { return eventsub_; }
  HelixRaids& raids() { return raids_; }

 private:
  struct Canned {
    std::string method, path;
    std::map<std::string, std::string> params;
    int status;
    std::string body;
    std::optional<std::size_t> bodyBytes = std::nullopt;
  };

  struct Bucket {
    double points = 0;
    std::chrono::system_clock::time_point at;
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  void answerRequest(const httplib::Request& req, httplib::Response& res);
  // Takes the request's point, or answers 429; the rate headers either way.
  bool charge(const httplib::Request& req, httplib::Response& res);
  void authorizePage(const httplib::Request& req, httplib::Response& res);
  void users(const twitch::Call& call, httplib::Response& res);
  // The account of the request's bearer token; answers 401 itself when there is none.
  std::optional<Account> accountOf(const httplib::Request& req, httplib::Response& res);
  const Canned* cannedFor(const httplib::Request& req) const;

  std::string clientId_;
  mutable twitch::Shared shared_;
  const twitch::Json userRecord_ = twitch::recordOf("users");
  std::map<std::string, Account> tokens_;
  std::string grant_;
  bool decline_ = false;
  std::vector<Canned> canned_;
  std::vector<std::pair<std::string, std::string>> drops_;
  std::vector<Seen> seen_;
  int ratePoints_ = 800;
  std::function<std::chrono::system_clock::time_point()> rateNow_ = [] { return std::chrono::system_clock::now(); };
  std::map<std::string, Bucket> buckets_;  // by bearer token
  HelixChannel channel_{shared_};
  HelixDirectory directory_{shared_, channel_};
  HelixRewards rewards_{shared_, clientId_};
  HelixPolls polls_{shared_};
  HelixEventSub eventsub_{shared_};
  HelixRaids raids_{shared_, directory_};
  AnswerControlServer server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace fakes
