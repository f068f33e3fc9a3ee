#pragma once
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

class HelixRewardsFake {
 public:
  using Json = nlohmann::ordered_json;

  HelixRewardsFake(std::string clientId, std::string token, std::string broadcasterId);
  ~HelixRewardsFake();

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
