#pragma once
// The channel, stream, category-search and clip endpoints of the Helix fake. They attach to the
// fake's server before it listens and answer like the real service: 401 for a token it did not
// issue, 204 for a channel update, the stream only while the channel is live, 202 for a clip and
// 404 for a clip while offline, 400 for tags or delays the service refuses.
#include <httplib.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// A loopback stand-in for the Helix channel-points, polls and predictions endpoints, on an
// ephemeral port. Like the real service it answers 401 unless the bearer token, the Client-Id
// and the broadcaster id fit together; a reward and its redemptions can be changed, and its
// redemptions read, only by the client id that created the reward (403 otherwise); only
// UNFULFILLED redemptions can be updated; limits are refused with 400.
#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fakes {

class HelixChannel {
 public:
  struct Channel {
    std::string broadcaster_id;
    std::string broadcaster_login;
    std::string broadcaster_name;
    std::string game_id;
    std::string game_name;
    std::string title;
    std::vector<std::string> tags;
    std::uint32_t delay = 0;
    bool partner = false;  // only partners may set a delay
  };
  struct Stream {
    std::uint32_t viewer_count = 0;
    std::string started_at;  // RFC 3339
  };
  struct Seen {
    std::string method;
    std::string path;
    std::string query;  // as it came, still encoded
    std::string body;
  };

  // Answers 401 itself and gives nothing when the request's token and client id are not the
  // service's; otherwise gives the user id the token belongs to.
  using Authorize = std::function<std::optional<std::string>(const httplib::Request&, httplib::Response&)>;
  void attach(httplib::Server& server, Authorize authorize);

  void setChannel(Channel channel);
  Channel channel() const;
  // Live with this stream (title and category are the channel's), or offline.
  void goLive(Stream stream);
  void goOffline();
  // The categories the search looks through: objects with at least "id" and "name".
  void setCategories(std::vector<nlohmann::ordered_json> categories);
  // Every request of these endpoints gets this status and body (0: behave normally).
  void failWith(int status, std::string body = "");
  // Every request gets this status, and a body that breaks off before its announced length.
  void breakBodyWith(int status);
  // Answers 200 with this body to every request (empty: behave normally).
  void answerWith(std::string body);
  std::vector<Seen> requests() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  void channels(const httplib::Request& req, httplib::Response& res, const std::string& userId);
  void updateChannel(const httplib::Request& req, httplib::Response& res, const std::string& userId);
  void streams(const httplib::Request& req, httplib::Response& res);
  void searchCategories(const httplib::Request& req, httplib::Response& res);
  void clips(const httplib::Request& req, httplib::Response& res, const std::string& userId);

  Authorize authorize_;
  mutable std::mutex m_;
  Channel channel_;
  std::optional<Stream> stream_;
  std::vector<nlohmann::ordered_json> categories_;
  int failStatus_ = 0;
  std::string failBody_;
  int brokenStatus_ = 0;
  std::string answer_;

class HelixChannelFake {
 public:
  using Json = nlohmann::ordered_json;

  HelixChannelFake(std::string clientId, std::string token, std::string broadcasterId);
  ~HelixChannelFake();

  std::string baseUrl() const;  // http://127.0.0.1:{port}

  struct Reward {
    std::string id;
    std::string title;
    std::uint32_t cost = 1;
    std::string prompt;
    std::string background_color = "#9146FF";
    bool is_enabled = true;
    bool is_user_input_required = false;
    bool should_redemptions_skip_request_queue = false;
    std::string creator;  // the client id that made it; empty: the application's
  };
  struct Redemption {
    std::string id;
    std::string reward_id;
    std::string user_name;
    std::string redeemed_at;
    std::string status = "UNFULFILLED";
    std::string user_input;
  };
  void addReward(Reward reward);
  void addRedemption(Redemption redemption);
  std::optional<Reward> reward(const std::string& id) const;
  std::optional<Redemption> redemption(const std::string& id) const;

  // Every request to `method` `path` (and, when given, with this "reward_id") is answered with
  // this status and body instead, until cleared.
  void answer(const std::string& method, const std::string& path, int status, std::string body,
              std::optional<std::string> rewardId = std::nullopt);
  void clearAnswers();

  struct Seen {
    std::string method;
    std::string path;
    std::string query;  // the query text as sent, still percent-encoded
    std::multimap<std::string, std::string> params;  // decoded
    std::string body;
    std::string contentType;
    std::string authorization;
    std::string clientId;
  };
  std::vector<Seen> requests() const;
  void clearRequests();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  void route(const httplib::Request& req, httplib::Response& res, const std::optional<Json>& body);
  void rewards(const httplib::Request& req, httplib::Response& res, const std::optional<Json>& body);
  void redemptions(const httplib::Request& req, httplib::Response& res, const std::optional<Json>& body);
  void polls(const httplib::Request& req, httplib::Response& res, const std::optional<Json>& body);
  void predictions(const httplib::Request& req, httplib::Response& res, const std::optional<Json>& body);
  Json rewardJson(const Reward& r) const;
  Json redemptionJson(const Redemption& r) const;
  std::string now();

  std::string clientId_;
  std::string token_;
  std::string broadcasterId_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex m_;
  std::vector<Reward> rewards_;
  std::vector<Redemption> redemptions_;
  std::vector<Json> polls_;        // newest first, as the service lists them
  std::vector<Json> predictions_;  // newest first
  int nextId_ = 1;
  int clock_ = 0;
  struct Canned {
    std::string method, path;
    std::optional<std::string> rewardId;
    int status;
    std::string body;
  };
  std::vector<Canned> canned_;
  std::vector<Seen> seen_;
};

}  // namespace fakes
