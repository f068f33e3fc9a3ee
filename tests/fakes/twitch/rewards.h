#pragma once
// The channel-points endpoints of the Twitch fake: custom rewards and their redemptions. Like the
// real service, a reward and its redemptions can be changed, and its redemptions read, only by
// the client id that created the reward (403 otherwise); only UNFULFILLED redemptions can be
// updated; titles, costs and list sizes out of bounds are refused with 400.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakes/twitch/helix.h"

namespace fakes {

class HelixRewards : public twitch::Group {
 public:
  using Json = twitch::Json;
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

  HelixRewards(twitch::Shared& shared, std::string clientId);

  void addReward(Reward reward);
  void addRedemption(Redemption redemption);
  std::optional<Reward> reward(const std::string& id) const;
  std::vector<Reward> allRewards() const;
  std::optional<Redemption> redemption(const std::string& id) const;
  std::vector<Redemption> allRedemptions() const;

  bool handle(const twitch::Call& call, httplib::Response& res) override;

 private:
  void rewards(const twitch::Call& call, httplib::Response& res, const std::optional<Json>& body);
  void redemptions(const twitch::Call& call, httplib::Response& res, const std::optional<Json>& body);
  Json rewardJson(const Reward& r, const twitch::Account& broadcaster) const;
  Json redemptionJson(const Redemption& r, const twitch::Account& broadcaster) const;

  twitch::Shared& shared_;
  std::string clientId_;
  const Json rewardRecord_ = twitch::recordOf("custom_rewards");
  const Json redemptionRecord_ = twitch::recordOf("redemptions");
  std::vector<Reward> rewards_;
  std::vector<Redemption> redemptions_;
};

}  // namespace fakes
