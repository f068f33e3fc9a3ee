// Changes on Twitch reach it once, even when the connection breaks before the answer; a refusal
// whose body broke off reads as one with an empty body.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "peers/twitch/helix.h"
#include "support/helix_rig.h"

namespace {

using testing_support::HelixRig;
using Reward = fakes::HelixRewards::Reward;
using Seeded = fakes::HelixRewards::Redemption;

// The reward mine and its redemption d1 are the ids that the commands below name. The redemption
// starts as UNFULFILLED, so a later FULFILLED can only come from the request under test.
void withRewardAndRedemption(fakes::TwitchFake& fake) {
  fake.rewards().addReward(Reward{"mine", "Hydrate", 100, "", "#fff", true, false, false, ""});
  fake.rewards().addRedemption(Seeded{"d1", "mine", "viewer", "2026-12-15T04:00:00Z", "UNFULFILLED", ""});
}

// With the answer dropped, a command can't know whether its change took effect, so it has to
// report kOutcomeUnknown and not a failure. It must not send the request again either, since a
// repeat could make a second clip or poll.
TEST(TwitchChanges, AreSentOnceAndALostAnswerIsNoFalseFailure) {
  struct Case {
    const char* method;
    const char* path;
    const char* command;
    const char* args;
    // Null when the change needs nothing to be there first.
    std::function<void(fakes::TwitchFake&)> arrange;
    // What the service did with the one request it saw.
    std::function<bool(fakes::TwitchFake&)> acted;
  };
  const Case cases[] = {
      {"POST", "/helix/clips", "create_twitch_clip", "{}", nullptr, nullptr},
      {"PATCH", "/helix/channel_points/custom_rewards/redemptions", "update_redemption_status",
       R"({"rewardId":"mine","redemptionId":"d1","status":"FULFILLED"})", withRewardAndRedemption,
       [](fakes::TwitchFake& f) { return f.rewards().redemption("d1")->status == "FULFILLED"; }},
      {"POST", "/helix/polls", "create_poll",
       R"({"request":{"title":"Best map?","choices":["Dust","Mirage"],"duration":60}})", nullptr, nullptr},
      {"POST", "/helix/channel_points/custom_rewards", "create_custom_reward",
       R"({"request":{"title":"Stretch","cost":50,"prompt":"","is_user_input_required":false,)"
       R"("background_color":null,"is_enabled":true,"should_redemptions_skip_request_queue":false}})",
       nullptr, nullptr},
      {"DELETE", "/helix/channel_points/custom_rewards", "delete_custom_reward", R"({"rewardId":"mine"})",
       withRewardAndRedemption, nullptr},
      {"PATCH", "/helix/channels", "update_channel_info", R"({"title":"New title"})", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // A new rig for each case starts with an empty request list, so the count of 1 below belongs
    // to this command alone.
    HelixRig rig;
    if (c.arrange) c.arrange(rig.fake);
    rig.fake.dropAnswers(c.method, c.path);
    EXPECT_EQ(rig.outcome(c.command, c.args), twitch::helix::kOutcomeUnknown);
    auto seen = rig.fake.requests();
    // Ends the test on any other count, because seen[0] is read next.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].path, c.path);
    if (c.acted) {
      EXPECT_TRUE(c.acted(rig.fake));
    }
  }

  // With the answer there, the same change reports what the service said, and a second change
  // right after it goes through too.
  HelixRig rig;
  withRewardAndRedemption(rig.fake);
  EXPECT_EQ(rig.outcome("update_redemption_status", R"({"rewardId":"mine","redemptionId":"d1","status":"FULFILLED"})"),
            "ok: true");
  EXPECT_EQ(rig.outcome("delete_custom_reward", R"({"rewardId":"mine"})"), "ok: true");
  // Two changes, two requests: an answer that arrives leads to no repeat, and the first change
  // doesn't hold back the second.
  EXPECT_EQ(rig.fake.requests().size(), 2u);
}

// The words "try later" appear in none of the outcomes, because a body that broke off counts as
// empty. The status still arrives, and the reward and channel texts show it with nothing after it.
// The clip command puts "Unknown error" where the message would stand, and its reply is still ok.
TEST(TwitchChanges, ARefusalWhoseBodyBrokeOffReadsAsAnEmptyBody) {
  const std::string body = R"({"error":"Internal Server Error","status":500,"message":"try later"})";
  struct Case {
    const char* method;
    const char* path;
    const char* command;
    const char* args;
    std::string outcome;
  };
  const Case cases[] = {
      {"GET", "/helix/channel_points/custom_rewards", "get_custom_rewards", "{}",
       "Failed to get rewards: 500 Internal Server Error - "},
      {"POST", "/helix/polls", "create_poll",
       R"({"request":{"title":"Best map?","choices":["Dust","Mirage"],"duration":60}})", "Failed to create poll: "},
      {"GET", "/helix/channels", "get_channel_info", "{}", "Twitch API error 500 Internal Server Error: "},
      {"POST", "/helix/clips", "create_twitch_clip", "{}",
       R"(ok: {"success":false,"clip_id":null,"edit_url":null,"error":"Twitch API error: Unknown error"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    HelixRig rig;
    rig.fake.answerCut(c.method, c.path, 500, body, 20);
    EXPECT_EQ(rig.outcome(c.command, c.args), c.outcome);
    // Holds for the two reads as well: a 500 that broke off is not asked for again.
    EXPECT_EQ(rig.fake.requests().size(), 1u);
  }
}

}  // namespace
