// Twitch's Helix budget: every request passes one limiter that reads the rate headers, waits out a
// 429 (a page call only a few seconds), and keeps the background polling to half the budget,
// stretching its cycles with many rewards and slowing them to a safety sweep while EventSub is
// connected. Against the Twitch fake's bucket, whose clock is the test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/redemptions/listing.h"
#include "peers/twitch/rate_limit.h"
#include "features/twitch/rewards.h"
#include "peers/twitch/state.h"
#include "core/clock.h"
#include "core/wall_clock.h"
#include "features/eventsub/state.h"
#include "features/redemptions/state.h"
#include "support/helix_rig.h"
#include "support/support.h"
#include "app/program.h"

namespace {

using core::json::Json;
using testing_support::HelixRig;
using testing_support::run;
using testing_support::waitUntil;
using namespace std::chrono_literals;
using Wall = std::chrono::system_clock::time_point;

constexpr const char* kRedemptionsPath = "/helix/channel_points/custom_rewards/redemptions";

class HelixBudget : public ::testing::Test {
 protected:
  void SetUp() override { limit(800); }

  // The fake's bucket holds `points` and runs on the test clock's calendar time.
  void limit(int points) {
    wall = core::wallNow();
    helix.fake.rateLimit(points, [this] { return wall.load(); });
  }
  void advance(std::chrono::milliseconds length) {
    clock.advance(length);
    wall = core::wallNow();
  }

  // A page command started now; its reply once it has come.
  struct Pending {
    std::optional<app::Reply> reply;
  };
  std::shared_ptr<Pending> start(const std::string& name) {
    auto pending = std::make_shared<Pending>();
    helix.core.invoke(name, "{}", [pending](app::Reply reply) { pending->reply = std::move(reply); });
    return pending;
  }
  static std::string outcome(const app::Reply& reply) {
    return reply.ok ? "ok" : core::json::parse(reply.json)->get<std::string>();
  }

  int answered(int status) {
    const auto seen = helix.fake.requests();
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const auto& r) { return r.status == status; }));
  }

  // 50 scene-switch rewards, each asked for in two statuses every cycle.
  void fiftyRewards() {
    std::vector<redemptions::SceneSwitchConfig> configs;
    for (int i = 0; i < 50; ++i) {
      const std::string id = "reward-" + std::to_string(i);
      helix.fake.rewards().addReward({.id = id, .title = id});
      configs.push_back({id, id, "Alt", true, std::nullopt, std::nullopt});
    }
    run([](redemptions::RedemptionsState& state, std::vector<redemptions::SceneSwitchConfig> configs) -> QCoro::Task<> {
      auto pendingLock = state.SCENE_SWITCH_CONFIGS.lock();
      *co_await std::move(pendingLock) = std::move(configs);
    }(helix.core.record<redemptions::RedemptionsState>(), std::move(configs)));
  }
  // Runs the loop for `length` in steps of `step`, each time letting it go on until it waits on
  // the clock again.
  void runFor(std::chrono::milliseconds length, std::chrono::milliseconds step = 50ms) {
    for (auto passed = 0ms; passed < length; passed += step) {
      ASSERT_TRUE(waitUntil([&] { return clock.waiting() >= 1; }));
      advance(step);
    }
    ASSERT_TRUE(waitUntil([&] { return clock.waiting() >= 1; }));
  }
  // Listings of the first reward's unfulfilled redemptions: one a cycle.
  std::vector<Wall> cycleStarts() const {
    std::vector<Wall> out;
    for (const auto& r : helix.fake.requests()) {
      auto reward = r.params.find("reward_id");
      auto status = r.params.find("status");
      if (r.path == kRedemptionsPath && reward != r.params.end() && reward->second == "reward-0" &&
          status != r.params.end() && status->second == "UNFULFILLED")
        out.push_back(r.at);
    }
    return out;
  }
  // The most requests the fake saw within any one minute.
  int busiestMinute() const {
    const auto seen = helix.fake.requests();
    int most = 0;
    for (std::size_t first = 0, last = 0; last < seen.size(); ++last) {
      while (seen[last].at - seen[first].at >= 60s) ++first;
      most = std::max(most, static_cast<int>(last - first + 1));
    }
    return most;
  }

  testing_support::TempHome home;
  HelixRig helix;
  core::TestClock clock;
  std::atomic<Wall> wall;
};

TEST_F(HelixBudget, APageCallWaitsForTheBucketOnlyAFewSeconds) {
  limit(10);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(helix.outcome("get_custom_rewards").substr(0, 3), "ok:") << i;
  EXPECT_EQ(helix.core.record<twitch::SharedState>().helix_limiter->remaining(), 1);
  ASSERT_EQ(helix.outcome("get_custom_rewards").substr(0, 3), "ok:");
  // The bucket is empty and gains a point every 6 s, too long for a page call to wait: it is
  // refused without asking Twitch.
  const auto refused = helix.outcome("get_custom_rewards");
  EXPECT_TRUE(refused == "Twitch's rate limit is reached; try again in 6 s" ||
              refused == "Twitch's rate limit is reached; try again in 7 s")
      << refused;
  EXPECT_EQ(helix.fake.requests().size(), 10u);
  // A few seconds on, the call waits for its point and goes.
  advance(4s);
  auto pending = start("get_custom_rewards");
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));
  EXPECT_FALSE(pending->reply);
  advance(3s);
  ASSERT_TRUE(waitUntil([&] { return pending->reply.has_value(); }));
  EXPECT_EQ(outcome(*pending->reply), "ok");
  EXPECT_EQ(answered(429), 0);
}

// Another client of the same token empties the bucket: its requests pass the limiter of its own
// Twitch record, not the program's, so this side first hears of it by a 429.
void emptyTheBucketElsewhere(HelixRig& helix, int points) {
  twitch::SharedState elsewhere;
  elsewhere.with([](twitch::State& s) {
    s.access_token = HelixRig::kToken;
    s.user_id = HelixRig::kBroadcaster;
  });
  for (int i = 0; i < points; ++i) ASSERT_TRUE(run(twitch::get_custom_rewards(elsewhere))) << i;
  EXPECT_EQ(elsewhere.helix_limiter->remaining(), 0);
  EXPECT_FALSE(helix.core.record<twitch::SharedState>().helix_limiter->remaining().has_value());
}

// "Twitch's rate limit is reached; try again in N s": N, wherever the command puts that text (a
// clip answers it inside its own record).
int secondsToWait(const std::string& text) {
  const std::string prefix = "Twitch's rate limit is reached; try again in ";
  const auto at = text.find(prefix);
  if (at == std::string::npos) return -1;
  return std::stoi(text.substr(at + prefix.size()));
}

TEST_F(HelixBudget, APageCallWaitsOutA429OnlyAFewSeconds) {
  limit(10);
  emptyTheBucketElsewhere(helix, 10);
  // Twitch answers 429, full again in a minute: too long to wait.
  const int wait = secondsToWait(helix.outcome("get_custom_rewards"));
  EXPECT_GE(wait, 60);
  EXPECT_LE(wait, 61);
  EXPECT_EQ(answered(429), 1);
  // Until then nothing more is sent.
  const std::string clip = helix.outcome("create_twitch_clip");
  EXPECT_GE(secondsToWait(clip), 60) << clip;
  EXPECT_EQ(helix.fake.requests().size(), 11u);

  // Within a few seconds of the reset a page call waits for it and goes.
  advance(59s);
  auto pending = start("get_custom_rewards");
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));
  EXPECT_FALSE(pending->reply);
  EXPECT_EQ(helix.fake.requests().size(), 11u);
  advance(3s);
  ASSERT_TRUE(waitUntil([&] { return pending->reply.has_value(); }));
  EXPECT_EQ(outcome(*pending->reply), "ok");
  EXPECT_EQ(answered(429), 1);
}

TEST_F(HelixBudget, PollingWaitsOutA429AndSendsAgain) {
  limit(10);
  emptyTheBucketElsewhere(helix, 10);
  helix.fake.rewards().addReward({.id = "r", .title = "r"});
  std::optional<bool> listed;
  core::spawn(
      [](std::optional<bool>& listed, std::shared_ptr<twitch::HelixLimiter> limiter) -> QCoro::Task<> {
        auto listing = redemptions::list_reward_redemptions(
            {HelixRig::kToken, HelixRig::kBroadcaster, std::move(limiter), twitch::Caller::Polling}, "r", "UNFULFILLED",
            "NEWEST");
        listed = (co_await std::move(listing)).has_value();
      }(listed, helix.core.record<twitch::SharedState>().helix_limiter),
      "test listing");
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));
  EXPECT_EQ(answered(429), 1);
  EXPECT_FALSE(listed);
  advance(30s);
  EXPECT_FALSE(listed);
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));
  advance(31s);
  ASSERT_TRUE(waitUntil([&] { return listed.has_value(); }));
  EXPECT_TRUE(*listed);
  EXPECT_EQ(answered(429), 1);
  EXPECT_EQ(helix.fake.requests().back().status, 200);
}

TEST_F(HelixBudget, FiftyRewardsKeepPollingToHalfTheBudgetWithEventSubDown) {
  fiftyRewards();
  ASSERT_EQ(helix.outcome("start_background_redemption_polling"), "ok: null");
  runFor(90s);
  // The page's own calls still find room, all at once.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(helix.outcome("get_custom_rewards").substr(0, 3), "ok:") << i;
  runFor(90s);
  ASSERT_EQ(helix.outcome("stop_background_redemption_polling"), "ok: null");

  EXPECT_EQ(answered(429), 0);
  EXPECT_LE(busiestMinute(), 800);
  // Polling alone: at most half the budget in any minute, and not much less.
  helix.fake.clearRequests();
  ASSERT_EQ(helix.outcome("start_background_redemption_polling"), "ok: null");
  runFor(150s);
  ASSERT_EQ(helix.outcome("stop_background_redemption_polling"), "ok: null");
  const int most = busiestMinute();
  EXPECT_LE(most, 400);
  EXPECT_GE(most, 350);
  EXPECT_EQ(answered(429), 0);
  // A cycle of 100 listings stretches to about a quarter of a minute.
  const auto starts = cycleStarts();
  ASSERT_GE(starts.size(), 3u);
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 13s) << i;
}

TEST_F(HelixBudget, WithEventSubConnectedPollingIsASafetySweep) {
  fiftyRewards();
  helix.core.record<eventsub::State>().EVENTSUB_CONNECTED = true;
  ASSERT_EQ(helix.outcome("start_background_redemption_polling"), "ok: null");
  runFor(120s, 100ms);
  auto starts = cycleStarts();
  ASSERT_EQ(starts.size(), 4u);  // at 0, 30, 60 and 90 s
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], 30s) << i;
    EXPECT_LE(starts[i] - starts[i - 1], 33s) << i;
  }
  EXPECT_LE(busiestMinute(), 200);

  // EventSub goes down: the next cycle comes within one pause, and cycles follow back to back.
  helix.fake.clearRequests();
  helix.core.record<eventsub::State>().EVENTSUB_CONNECTED = false;
  runFor(60s, 100ms);
  ASSERT_EQ(helix.outcome("stop_background_redemption_polling"), "ok: null");
  starts = cycleStarts();
  ASSERT_GE(starts.size(), 4u);
  EXPECT_LE(starts[1] - starts[0], 20s);
  EXPECT_EQ(answered(429), 0);
}

}  // namespace
