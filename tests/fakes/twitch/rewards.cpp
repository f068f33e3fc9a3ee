/*
 * Holds rewards and redemptions in two lists and answers requests on them. handle parses the body
 * of a POST or PATCH, checks the broadcaster and passes on to rewards or redemptions, which turn
 * the stored structs into JSON through rewardJson and redemptionJson. The creator kept with each
 * reward is compared with the Client-Id header to decide who may change it or reach its
 * redemptions. The public accessors take the shared lock themselves, while the request path relies
 * on the lock TwitchFake::handle already holds.
 */
#include "fakes/twitch/rewards.h"

#include <algorithm>

namespace fakes {
namespace {

using twitch::isText;
using twitch::length;
using twitch::refuse;
using Json = twitch::Json;

constexpr const char* kRewards = "/helix/channel_points/custom_rewards";
constexpr const char* kRedemptions = "/helix/channel_points/custom_rewards/redemptions";

}  // namespace

HelixRewards::HelixRewards(twitch::Shared& shared, std::string clientId)
    : shared_(shared), clientId_(std::move(clientId)) {}

void HelixRewards::addReward(Reward reward) {
  std::lock_guard lk(shared_.lock);
  // Filled in on entry, so the later comparisons with the Client-Id header need no case for an
  // empty creator.
  if (reward.creator.empty()) reward.creator = clientId_;
  rewards_.push_back(std::move(reward));
}
void HelixRewards::addRedemption(Redemption redemption) {
  std::lock_guard lk(shared_.lock);
  redemptions_.push_back(std::move(redemption));
}
// Returns a copy, so the caller's value stays valid and unchanged when a request later edits or
// deletes the reward.
std::optional<HelixRewards::Reward> HelixRewards::reward(const std::string& id) const {
  std::lock_guard lk(shared_.lock);
  for (const auto& r : rewards_)
    if (r.id == id) return r;
  return std::nullopt;
}
std::vector<HelixRewards::Reward> HelixRewards::allRewards() const {
  std::lock_guard lk(shared_.lock);
  return rewards_;
}
std::optional<HelixRewards::Redemption> HelixRewards::redemption(const std::string& id) const {
  std::lock_guard lk(shared_.lock);
  for (const auto& r : redemptions_)
    if (r.id == id) return r;
  return std::nullopt;
}

std::vector<HelixRewards::Redemption> HelixRewards::allRedemptions() const {
  std::lock_guard lk(shared_.lock);
  return redemptions_;
}

bool HelixRewards::handle(const twitch::Call& call, httplib::Response& res) {
  const auto& path = call.req.path;
  const auto& method = call.req.method;
  if (path != kRewards && path != kRedemptions) return false;
  if (method != "GET" && method != "POST" && method != "PATCH" && method != "DELETE") return false;
  // Set only for POST and PATCH, so rewards and redemptions may dereference it for those methods
  // alone.
  std::optional<Json> body;
  if (method == "POST" || method == "PATCH") {
    body = twitch::jsonBody(call.req, res);
    if (!body) return true;
  }
  // The broadcaster comes from the query for every method here, also when there is a body.
  if (!twitch::forBroadcaster(call.param("broadcaster_id"), call.account, res)) return true;
  if (path == kRewards) rewards(call, res, body);
  else redemptions(call, res, body);
  return true;
}

// Starts from the template record, so fields that Reward does not hold keep the template's values.
// The creator is not written to the JSON.
Json HelixRewards::rewardJson(const Reward& r, const twitch::Account& broadcaster) const {
  Json record = rewardRecord_;
  record["broadcaster_name"] = broadcaster.display_name;
  record["broadcaster_login"] = broadcaster.login;
  record["broadcaster_id"] = broadcaster.id;
  record["id"] = r.id;
  record["background_color"] = r.background_color;
  record["is_enabled"] = r.is_enabled;
  record["cost"] = r.cost;
  record["title"] = r.title;
  record["prompt"] = r.prompt;
  record["is_user_input_required"] = r.is_user_input_required;
  record["should_redemptions_skip_request_queue"] = r.should_redemptions_skip_request_queue;
  return record;
}

// Joins the redemption with its reward as stored now, so a changed title or cost shows up in older
// redemptions as well.
Json HelixRewards::redemptionJson(const Redemption& r, const twitch::Account& broadcaster) const {
  Json reward = Json::object();
  for (const auto& w : rewards_) {
    if (w.id != r.reward_id) continue;
    reward = redemptionRecord_["reward"];
    reward["id"] = w.id;
    reward["title"] = w.title;
    reward["prompt"] = w.prompt;
    reward["cost"] = w.cost;
  }
  Json record = redemptionRecord_;
  record["broadcaster_name"] = broadcaster.display_name;
  record["broadcaster_login"] = broadcaster.login;
  record["broadcaster_id"] = broadcaster.id;
  record["id"] = r.id;
  record["user_login"] = r.user_name;
  // The user id is made from the redemption's id: "r1" gives "9r1". Two redemptions with different
  // ids thus get different user ids, even under one user name.
  record["user_id"] = "9" + r.id;
  record["user_name"] = r.user_name;
  record["user_input"] = r.user_input;
  record["status"] = r.status;
  record["redeemed_at"] = r.redeemed_at;
  record["reward"] = reward;
  return record;
}

// GET and POST return early; PATCH and DELETE share the checks after them, in the order missing id
// 400, unknown id 404, wrong client 403.
void HelixRewards::rewards(const twitch::Call& call, httplib::Response& res, const std::optional<Json>& body) {
  const auto& method = call.req.method;
  auto id = call.param("id");
  // Looked up before the method is known but used only by PATCH and DELETE. It points into
  // rewards_, so nothing may be added to or erased from that list before its last use.
  auto found = std::find_if(rewards_.begin(), rewards_.end(), [&](const Reward& r) { return r.id == id; });
  // The except id lets a PATCH send a reward's own title again without clashing with itself.
  auto titleTaken = [&](const std::string& title, const std::string& except) {
    return std::any_of(rewards_.begin(), rewards_.end(),
                       [&](const Reward& r) { return r.title == title && r.id != except; });
  };
  auto caller = call.req.get_header_value("Client-Id");
  if (method == "GET") {
    bool manageable = call.param("only_manageable_rewards") == "true";
    Json out = Json::array();
    // An id that matches nothing gives an empty list here, not a 404.
    for (const auto& r : rewards_)
      if ((!manageable || r.creator == caller) && (id.empty() || r.id == id))
        out.push_back(rewardJson(r, call.account));
    return twitch::sendData(res, std::move(out));
  }
  if (method == "POST") {
    const Json& b = *body;
    if (!isText(b, "title") || length(b["title"].get<std::string>()) < 1 || length(b["title"].get<std::string>()) > 45)
      return refuse(res, 400, "The title must be 1 to 45 characters");
    if (!b.contains("cost") || !b["cost"].is_number_integer() || b["cost"].get<std::int64_t>() < 1)
      return refuse(res, 400, "The cost must be at least 1");
    if (titleTaken(b["title"], "")) return refuse(res, 400, "CREATE_CUSTOM_REWARD_DUPLICATE_REWARD");
    Reward r;
    r.id = shared_.newId("reward");
    r.title = b["title"];
    r.cost = b["cost"].get<std::uint32_t>();
    r.prompt = b.value("prompt", "");
    r.background_color = b.value("background_color", "#9146FF");
    r.is_enabled = b.value("is_enabled", true);
    r.is_user_input_required = b.value("is_user_input_required", false);
    r.should_redemptions_skip_request_queue = b.value("should_redemptions_skip_request_queue", false);
    r.creator = caller;
    rewards_.push_back(r);
    return twitch::sendData(res, Json::array({rewardJson(r, call.account)}));
  }
  if (id.empty()) return refuse(res, 400, "Missing required parameter \"id\"");
  if (found == rewards_.end()) return refuse(res, 404, "The custom reward specified in the id field was not found.");
  if (found->creator != caller)
    return refuse(res, 403,
                  "The client-id specified in the header does not match the client-id that created the custom reward.");
  if (method == "DELETE") {
    // The redemptions go with their reward. They sit in another list, so found stays valid for the
    // erase below.
    std::erase_if(redemptions_, [&](const Redemption& d) { return d.reward_id == id; });
    rewards_.erase(found);
    res.status = 204;
    return;
  }
  // Only PATCH gets this far, so the body is set. A field is applied only if it is present, and
  // absent ones keep their values.
  const Json& b = *body;
  if (b.contains("title")) {
    if (!b["title"].is_string() || titleTaken(b["title"], id)) return refuse(res, 400, "Invalid title");
    found->title = b["title"];
  }
  if (b.contains("cost")) {
    if (!b["cost"].is_number_integer() || b["cost"].get<std::int64_t>() < 1) return refuse(res, 400, "Invalid cost");
    found->cost = b["cost"].get<std::uint32_t>();
  }
  if (b.contains("prompt")) found->prompt = b["prompt"];
  if (b.contains("background_color")) found->background_color = b["background_color"];
  if (b.contains("is_enabled")) found->is_enabled = b["is_enabled"];
  if (b.contains("should_redemptions_skip_request_queue"))
    found->should_redemptions_skip_request_queue = b["should_redemptions_skip_request_queue"];
  return twitch::sendData(res, Json::array({rewardJson(*found, call.account)}));
}

void HelixRewards::redemptions(const twitch::Call& call, httplib::Response& res, const std::optional<Json>& body) {
  auto rewardId = call.param("reward_id");
  if (rewardId.empty()) return refuse(res, 400, "Missing required parameter \"reward_id\"");
  auto reward = std::find_if(rewards_.begin(), rewards_.end(), [&](const Reward& r) { return r.id == rewardId; });
  if (reward == rewards_.end()) return refuse(res, 404, "The custom reward was not found.");
  // The owner check covers reading too, so a GET from another client id gets 403.
  if (reward->creator != call.req.get_header_value("Client-Id"))
    return refuse(res, 403,
                  "The client-id specified in the header does not match the client-id that created the custom reward.");
  auto ids = call.params("id");

  if (call.req.method == "GET") {
    auto status = call.param("status");
    if (ids.empty() && status.empty()) return refuse(res, 400, "The status query parameter is required");
    int first = 20;
    if (call.req.has_param("first")) {
      try {
        first = std::stoi(call.param("first"));
      } catch (const std::exception&) {
        // Text that is no number, or a number too large for int, becomes 0 so that the range check
        // below refuses it.
        first = 0;
      }
      if (first < 1 || first > 50) return refuse(res, 400, "The parameter \"first\" must be between 1 and 50");
    }
    // These are copies, so sorting and cutting them leaves redemptions_ in its own order.
    std::vector<Redemption> picked;
    for (const auto& r : redemptions_)
      if (r.reward_id == rewardId && (status.empty() || r.status == status) &&
          (ids.empty() || std::find(ids.begin(), ids.end(), r.id) != ids.end()))
        picked.push_back(r);
    bool newest = call.param("sort") == "NEWEST";
    // The times are compared as text, which follows time order as long as they share one
    // fixed-width format. Entries with equal times keep the order in which they were added, for
    // either sort.
    std::stable_sort(picked.begin(), picked.end(), [newest](const Redemption& a, const Redemption& b) {
      return newest ? a.redeemed_at > b.redeemed_at : a.redeemed_at < b.redeemed_at;
    });
    // Cutting comes after sorting: with first=2 and three matches, oldest first, the newest one is
    // dropped.
    if (picked.size() > static_cast<std::size_t>(first)) picked.resize(static_cast<std::size_t>(first));
    Json out = Json::array();
    for (const auto& r : picked) out.push_back(redemptionJson(r, call.account));
    return twitch::sendData(res, std::move(out), true);
  }
  if (call.req.method != "PATCH") return refuse(res, 404, "Not Found");
  if (ids.empty()) return refuse(res, 400, "Missing required parameter \"id\"");
  const Json& b = *body;
  if (!isText(b, "status") || (b["status"] != "FULFILLED" && b["status"] != "CANCELED"))
    return refuse(res, 400, "The status must be FULFILLED or CANCELED");
  Json out = Json::array();
  for (auto& r : redemptions_) {
    // Entries already fulfilled or cancelled are passed over without an error. If the ids name A,
    // still open, and B, already done, only A is changed and listed; the 404 below is sent only
    // when nothing was changed.
    if (r.reward_id == rewardId && r.status == "UNFULFILLED" && std::find(ids.begin(), ids.end(), r.id) != ids.end()) {
      r.status = b["status"];
      out.push_back(redemptionJson(r, call.account));
    }
  }
  if (out.empty())
    return refuse(res, 404,
                  "The redemptions specified by the id query parameter were not found or their statuses weren't "
                  "marked as UNFULFILLED.");
  return twitch::sendData(res, std::move(out));
}

}  // namespace fakes
