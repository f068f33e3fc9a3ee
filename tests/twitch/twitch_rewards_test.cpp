/*
 * Exercises Twitch channel point rewards and redemptions, from decoding and building JSON up to
 * the commands that talk to a fake Helix service. The record tests call pure functions and compare
 * their text. The command tests seed rewards and redemptions in the fake or set canned answers,
 * run a command by name through a HelixRig, and then check the reply, the recorded requests, the
 * fake's stored state and sometimes the log. Seeded data, canned answers and recorded requests
 * last as long as the rig, so request counts and later replies depend on the earlier steps.
 */
#include <gtest/gtest.h>

#include "core/http.h"
#include "peers/twitch/reward_records.h"
#include "features/twitch/rewards.h"
#include "peers/twitch/helix.h"
#include "peers/twitch/state.h"
#include "support/helix_rig.h"

namespace {

using core::json::dump;
using core::json::write;
using testing_support::HelixRig;
using testing_support::LogCapture;
using testing_support::run;
using namespace twitch;

// Writes the whole decoded answer back out, so a success shows which members were kept, in which
// order and with which defaults; a failure gives the error text instead.
template <class R>
std::string helixVerdict(const std::string& text) {
  auto r = twitch::helix::read<R>(text);
  return r ? dump(write(*r)) : r.error().text;
}

// Reports only whether decoding succeeded. The decoded values are looked at separately where they
// matter.
template <class R>
std::string pageVerdict(const std::string& text) {
  auto r = core::json::readText<R>(text);
  return r ? "ok" : r.error().text;
}

// A reward as the platform writes it, with the members this system does not read.
std::string helixReward(const std::string& members) {
  // The fixed text ends with a comma, so the members passed in must be non-empty and start without
  // one. The nested "is_enabled" under the cooldown setting belongs to another object and must
  // neither count as the reward's own flag nor as a duplicate of it.
  return R"({"broadcaster_id":"41245072","broadcaster_login":"streamer","id":"r1","title":"Hydrate","cost":500,)"
         R"("image":null,"default_image":{"url_1x":"u"},"is_paused":false,"global_cooldown_setting":{"is_enabled":false},)" +
         members + "}";
}

TEST(RewardRecords, ReadsRewardAnswersAndWritesThemForThePage) {
  const std::string full = R"("prompt":"Say it","background_color":"#00C7A7","is_enabled":true,)"
                           R"("is_user_input_required":true,"should_redemptions_skip_request_queue":false)";
  // Holds just the three required flags, so that each row can add, null or omit the prompt and the
  // colour on its own.
  const std::string flags =
      R"("is_enabled":true,"is_user_input_required":false,"should_redemptions_skip_request_queue":true)";
  struct Case {
    std::string answer;
    std::string expected;
  };
  // Rows run from full answers to broken ones. Members outside the record vanish, and the written
  // order is fixed, with the prompt before the flags, whatever order the answer used. The
  // duplicate cost arises because helixReward has already written 500 before the row adds 7. An
  // object without "data" is an error and not an empty list.
  const Case cases[] = {
      {R"({"data":[)" + helixReward(full) + R"(],"pagination":{}})",
       R"({"data":[{"id":"r1","title":"Hydrate","cost":500,"prompt":"Say it","is_enabled":true,)"
       R"("is_user_input_required":true,"background_color":"#00C7A7","should_redemptions_skip_request_queue":false}]})"},
      // a missing or null prompt is no prompt, written as null
      {R"({"data":[)" + helixReward(R"("background_color":"#fff",)" + flags) + "]}",
       R"({"data":[{"id":"r1","title":"Hydrate","cost":500,"prompt":null,"is_enabled":true,)"
       R"("is_user_input_required":false,"background_color":"#fff","should_redemptions_skip_request_queue":true}]})"},
      {R"({"data":[)" + helixReward(R"("prompt":null,"background_color":"#fff",)" + flags) + "]}",
       R"({"data":[{"id":"r1","title":"Hydrate","cost":500,"prompt":null,"is_enabled":true,)"
       R"("is_user_input_required":false,"background_color":"#fff","should_redemptions_skip_request_queue":true}]})"},
      // the colour is required and must be text
      {R"({"data":[)" + helixReward(flags) + "]}", "missing field `background_color`"},
      {R"({"data":[)" + helixReward(R"("background_color":null,)" + flags) + "]}",
       "invalid type: null, expected a string"},
      {R"({"data":[)" + helixReward(R"("background_color":"#fff","cost":7,)" + flags) + "]}", "duplicate field `cost`"},
      {R"({"data":[5]})", "invalid type: integer `5`, expected struct TwitchCustomRewardFull"},
      {R"({"items":[]})", "missing field `data`"},
  };
  for (const auto& c : cases) EXPECT_EQ(helixVerdict<TwitchCreateRewardResponse>(c.answer), c.expected) << c.answer;

  // costs are unsigned 32-bit
  auto withCost = [](const std::string& cost) { return R"({"data":[{"id":"r","title":"t","cost":)" + cost + "}]}"; };
  // This list type is content with id, title and cost, whereas the create answer above also
  // insists on colour and flags. 4294967295 is the largest value that fits; one more is refused,
  // not wrapped.
  EXPECT_EQ(helixVerdict<TwitchRewardsResponse>(withCost("4294967295")),
            R"({"data":[{"id":"r","title":"t","cost":4294967295}]})");
  EXPECT_EQ(helixVerdict<TwitchRewardsResponse>(withCost("4294967296")),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(helixVerdict<TwitchRewardsResponse>(withCost("-1")), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(helixVerdict<TwitchRewardsResponse>(withCost("1.5")), "invalid type: floating point `1.5`, expected u32");
}

TEST(RewardRecords, ReadsRedemptionsIntoThePageRecord) {
  // The extra text follows the closed reward object, so it must be empty or start with a comma.
  auto redemption = [](const std::string& extra) {
    return R"({"broadcaster_id":"41245072","id":"d1","user_login":"viewer","user_id":"77","user_name":"Viewer",)"
           R"("status":"UNFULFILLED","redeemed_at":"2026-12-15T04:00:01.123456789Z",)"
           R"("reward":{"id":"r1","title":"Hydrate","prompt":"","cost":500})" +
           extra + "}";
  };
  // Goes through redemptionFrom, which lifts the id, title and cost of the nested reward into flat
  // members such as "reward_id".
  auto page = [](const std::string& text) {
    auto r = twitch::helix::read<TwitchRedemptionsResponse>(text);
    if (!r) return r.error().text;
    std::vector<Redemption> out;
    for (const auto& d : r->data) out.push_back(redemptionFrom(d));
    return dump(write(out));
  };
  // Stops right after the last key, so each check appends only the user input it expects and the
  // closing brackets.
  const std::string expected =
      R"([{"id":"d1","reward_id":"r1","user_name":"Viewer","reward_title":"Hydrate","reward_cost":500,)"
      R"("status":"UNFULFILLED","redeemed_at":"2026-12-15T04:00:01.123456789Z","user_input":)";
  EXPECT_EQ(page(R"({"data":[)" + redemption(R"(,"user_input":"hi")") + "]}"), expected + R"("hi"}])");
  // Input that is absent and input that is null both reach the page as null.
  EXPECT_EQ(page(R"({"data":[)" + redemption("") + "]}"), expected + "null}]");
  EXPECT_EQ(page(R"({"data":[)" + redemption(R"(,"user_input":null)") + "]}"), expected + "null}]");
  // A nested record may also arrive as an array of its fields, so an empty array fails on its
  // length, while the string two checks further down fails on its type.
  EXPECT_EQ(page(R"({"data":[{"id":"d","user_name":"v","status":"s","redeemed_at":"t","reward":[]}]})"),
            "invalid length 0, expected struct TwitchReward with 3 elements");
  EXPECT_EQ(page(R"({"data":[{"id":"d","user_name":"v","status":"s","reward":{"id":"r","title":"t","cost":1}}]})"),
            "missing field `redeemed_at`");
  EXPECT_EQ(page(R"({"data":[{"id":"d","user_name":"v","status":"s","redeemed_at":"t","reward":"r"}]})"),
            R"(invalid type: string "r", expected struct TwitchReward)");
}

TEST(RewardRecords, DecodesThePagesRequests) {
  using Create = CreateRewardRequest;
  using Update = UpdateRewardRequest;
  // Leaves out the outer braces and "is_enabled", so that the tests can finish the object with or
  // without that field.
  const std::string base = R"("title":"Hydrate","cost":500,"is_user_input_required":false,)"
                           R"("should_redemptions_skip_request_queue":true)";
  EXPECT_EQ(pageVerdict<Create>("{" + base + R"(,"is_enabled":true,"other":[1]})"), "ok");
  EXPECT_EQ(pageVerdict<Create>("{" + base + "}"), "missing field `is_enabled`");
  // Several required fields are missing too, but the bad value is met while reading and is
  // reported before anything absent is.
  EXPECT_EQ(pageVerdict<Create>(R"({"title":"t","cost":-1,"is_enabled":true})"),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(pageVerdict<Create>(R"({"title":"t","cost":4294967296})"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(pageVerdict<Create>(R"({"title":"t","cost":1.5})"), "invalid type: floating point `1.5`, expected u32");
  // In array form the order is title, cost, prompt, input required, colour, enabled, skip queue.
  // Optional places must still be filled, with null, because the length has to be exactly seven.
  EXPECT_EQ(pageVerdict<Create>(R"(["t",4294967295,null,false,null,true,false])"), "ok");
  EXPECT_EQ(pageVerdict<Create>(R"(["t",1,null,false,null,true])"),
            "invalid length 6, expected struct CreateRewardRequest with 7 elements");
  EXPECT_EQ(pageVerdict<Create>(R"(["t",1,null,false,null,true,false,1])"),
            "invalid length 8, expected fewer elements in array");
  EXPECT_EQ(pageVerdict<Create>(R"("t")"), R"(invalid type: string "t", expected struct CreateRewardRequest)");
  // The id is the one field an update cannot do without, since it says which reward to change.
  EXPECT_EQ(pageVerdict<Update>(R"({"title":"x"})"), "missing field `id`");
  // A null cost is accepted as "not given", and decoding goes on to the flag, where text is not
  // converted to a boolean.
  EXPECT_EQ(pageVerdict<Update>(R"({"id":"r","cost":null,"is_enabled":"yes"})"),
            R"(invalid type: string "yes", expected a boolean)");

  auto absent = core::json::readText<Create>("{" + base + R"(,"is_enabled":true,"prompt":null})");
  // The checks below dereference the result, so the test has to stop here if decoding failed.
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->prompt);
  EXPECT_FALSE(absent->background_color);
  auto onlyId = core::json::readText<Update>(R"({"id":"r1","title":null})");
  ASSERT_TRUE(onlyId);
  // A null title means "leave it alone", so nothing remains to send. The id is not part of the
  // body either; the command puts it in the query.
  EXPECT_EQ(dump(updateRewardBody(*onlyId)), "{}");
}

TEST(RewardRecords, BuildsBodiesInKeyOrderWithOnlyWhatWasGiven) {
  // Values are given by position, so the first false is the input requirement, the true is the
  // enabled flag and the last false is the skip flag.
  CreateRewardRequest create{"Hydrate", 500, std::nullopt, false, std::nullopt, true, false};
  EXPECT_EQ(dump(createRewardBody(create)), R"({"cost":500,"is_enabled":true,"is_user_input_required":false,)"
                                            R"("should_redemptions_skip_request_queue":false,"title":"Hydrate"})");
  // An empty prompt is a value and is sent as "", unlike std::nullopt, which leaves the key out.
  create.prompt = "";
  create.background_color = "#9146FF";
  EXPECT_EQ(dump(createRewardBody(create)),
            R"({"background_color":"#9146FF","cost":500,"is_enabled":true,"is_user_input_required":false,)"
            R"("prompt":"","should_redemptions_skip_request_queue":false,"title":"Hydrate"})");

  // The update record has its own field order, with the enabled flag before the colour, so the
  // positional values of a create request cannot be copied over.
  UpdateRewardRequest update{"r1", "New", 4294967295u, "p", false, "#000000", true};
  EXPECT_EQ(dump(updateRewardBody(update)),
            R"({"background_color":"#000000","cost":4294967295,"is_enabled":false,"prompt":"p",)"
            R"("should_redemptions_skip_request_queue":true,"title":"New"})");
  // A cost of 0 is still sent: whether a field goes out depends on its being set, not on its
  // value.
  EXPECT_EQ(dump(updateRewardBody(UpdateRewardRequest{"r1", {}, 0u, {}, {}, {}, {}})), R"({"cost":0})");

  // This body has a space after the colon, unlike the compact ones built elsewhere, and the
  // comparison is exact.
  EXPECT_EQ(redemptionStatusBody("FULFILLED"), R"({"status": "FULFILLED"})");
  for (const char* ok : {"FULFILLED", "CANCELED"}) EXPECT_TRUE(checkRedemptionStatus(ok)) << ok;
  // The match is on the exact word: case, a leading space and the British spelling all fail.
  // "UNFULFILLED" is a status redemptions do have, but not one that can be set.
  for (const char* bad : {"fulfilled", " FULFILLED", "CANCELLED", "UNFULFILLED", ""})
    EXPECT_EQ(checkRedemptionStatus(bad).error().text, "Status must be FULFILLED or CANCELED") << bad;
}

TEST(RewardRecords, QueriesArePercentEncoded) {
  // The separators inside a value are escaped, so "&id=9" cannot become a parameter of its own. A
  // space turns into %20 and a plus sign into %2B, and the pairs keep the order they were given
  // in.
  EXPECT_EQ("/helix/x?" + core::http::query({{"broadcaster_id", "12&id=9 #x"}, {"id", "a+b/c"}}),
            "/helix/x?broadcaster_id=12%26id%3D9%20%23x&id=a%2Bb%2Fc");
  // Letters, digits, hyphen, underscore, dot and tilde pass through unescaped.
  EXPECT_EQ(core::http::query({{"reward_id", "r-1_2.3~"}, {"status", "UNFULFILLED"}}),
            "reward_id=r-1_2.3~&status=UNFULFILLED");
}

TEST(RewardRecords, ShowsTheTenNewestRedemptionsStably) {
  // Only the id and the time vary, which makes them the sole influence on the order.
  auto at = [](std::string id, std::string time) { return Redemption{id, "r", "u", "t", 1, "UNFULFILLED", time, {}}; };
  // Compared as bytes: a later fraction with more digits, and equal texts keep their order.
  std::vector<Redemption> collected = {at("a", "2026-12-15T04:00:01Z"), at("b", "2026-12-15T04:00:03Z"),
                                       at("c", "2026-12-15T04:00:01.5Z"), at("d", "2026-12-15T04:00:03Z"),
                                       at("e", "2026-12-14T23:59:59.999Z")};
  std::string order;
  for (const auto& r : newestRedemptions(collected)) order += r.id;
  // "b" and "d" share the latest time and keep their input order. "a" precedes "c" although half a
  // second older, because the texts first differ at "Z" against ".", and "Z" is the greater byte.
  // "e" is from the day before.
  EXPECT_EQ(order, "bdace");

  std::vector<Redemption> many;
  // 7 and 50 have no common factor, so (i * 7) % 50 yields each minute from 0 to 49 once, in
  // scrambled order. The ten newest are therefore minutes 49 down to 40.
  for (int i = 0; i < 50; ++i)
    many.push_back(at(std::to_string(i), fmt::format("2026-12-15T04:{:02}:00Z", (i * 7) % 50)));
  auto shown = newestRedemptions(many);
  // The size is asserted first because front and back need a non-empty list.
  ASSERT_EQ(shown.size(), 10u);
  EXPECT_EQ(shown.front().redeemed_at, "2026-12-15T04:49:00Z");
  EXPECT_EQ(shown.back().redeemed_at, "2026-12-15T04:40:00Z");
}

// ---- the commands against the loopback Helix -------------------------------------------------

using Reward = fakes::HelixRewards::Reward;
using Seeded = fakes::HelixRewards::Redemption;

// Holds an empty prompt and a null colour on purpose: the first must be sent and the second must
// not.
const char* const kCreate =
    R"({"request":{"title":"Hydrate","cost":500,"prompt":"","is_user_input_required":false,)"
    R"("background_color":null,"is_enabled":true,"should_redemptions_skip_request_queue":false}})";

TEST(RewardCommands, NeedASessionAndSendNothingWithout) {
  // Each command is paired with arguments it can decode, so that a missing session or user id is
  // the only thing left to stop it.
  const std::pair<const char*, std::string> calls[] = {
      {"get_custom_rewards", "{}"},
      {"create_custom_reward", kCreate},
      {"update_custom_reward", R"({"request":{"id":"r1"}})"},
      {"delete_custom_reward", R"({"rewardId":"r1"})"},
      {"get_redemptions", "{}"},
      // the session is checked before the status word
      {"update_redemption_status", R"({"rewardId":"r1","redemptionId":"d1","status":"done"})"},
  };
  // The three states are signed out, signed out with a user id left over, and signed in without
  // one. A user id alone does not replace the session.
  for (auto [signedIn, userId, text] :
       {std::tuple{false, false, "Not authenticated"}, std::tuple{false, true, "Not authenticated"},
        std::tuple{true, false, "No user ID"}}) {
    HelixRig rig(signedIn, userId);
    for (const auto& [name, args] : calls) EXPECT_EQ(rig.outcome(name, args), text) << name;
    EXPECT_TRUE(rig.fake.requests().empty());
  }
}

TEST(RewardCommands, CreateSendsTheBodyAndReturnsTheReward) {
  HelixRig rig;
  LogCapture logs;
  // The request left the colour open, so both the id and the colour in this reply come from the
  // service and not from the caller.
  EXPECT_EQ(
      rig.outcome("create_custom_reward", kCreate),
      R"(ok: {"id":"reward-1","title":"Hydrate","cost":500,"prompt":"","is_enabled":true,)"
      R"("is_user_input_required":false,"background_color":"#9146FF","should_redemptions_skip_request_queue":false})");
  auto seen = rig.fake.requests();
  // Guards the indexing below, and also shows that creation takes a single request.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/helix/channel_points/custom_rewards");
  EXPECT_EQ(seen[0].query, "broadcaster_id=41245072");
  // The null colour has disappeared from the body while the empty prompt is still there.
  EXPECT_EQ(seen[0].body, R"({"cost":500,"is_enabled":true,"is_user_input_required":false,"prompt":"",)"
                          R"("should_redemptions_skip_request_queue":false,"title":"Hydrate"})");
  EXPECT_EQ(seen[0].contentType, "application/json");
  EXPECT_EQ(seen[0].authorization, "Bearer tok-streamer");
  EXPECT_EQ(seen[0].clientId, std::string(CLIENT_ID));
  EXPECT_TRUE(logs.contains("Created custom reward: Hydrate (reward-1)"));
  // The access token was in the request's header and must not turn up in the log.
  EXPECT_FALSE(logs.contains("tok-streamer"));

  // The service refuses a second reward of the same title: the screen hears what Twitch said, the
  // log keeps the body as it came.
  auto refused = rig.outcome("create_custom_reward", kCreate);
  EXPECT_EQ(refused, "Failed to create reward: 400 Bad Request - CREATE_CUSTOM_REWARD_DUPLICATE_REWARD");
  EXPECT_TRUE(logs.contains(
      R"(Failed to create reward: 400 Bad Request - {"error":"Bad Request","status":400,"message":"CREATE_CUSTOM_REWARD_DUPLICATE_REWARD"})"));

  // A cost out of range never reaches the command.
  for (const char* cost : {"-1", "4294967296"}) {
    auto reply = rig.outcome("create_custom_reward",
                             fmt::format(R"({{"request":{{"title":"t","cost":{},"is_user_input_required":false,)"
                                         R"("is_enabled":true,"should_redemptions_skip_request_queue":false}}}})",
                                         cost));
    // Searches within the reply instead of comparing all of it, because argument decoding may wrap
    // the message in further text.
    EXPECT_NE(reply.find(fmt::format("invalid value: integer `{}`, expected u32", cost)), std::string::npos) << reply;
  }
  // The two are the successful creation and the refused duplicate; the out-of-range costs added
  // none.
  EXPECT_EQ(rig.fake.requests().size(), 2u);
}

TEST(RewardCommands, ListsUpdatesAndDeletesOnlyWhatThisApplicationMayManage) {
  HelixRig rig;
  // The last field names the client that owns the reward. Left empty it stands for this
  // application, so "mine" can be managed and "theirs" cannot.
  rig.fake.rewards().addReward(Reward{"mine", "Hydrate", 100, "", "#00C7A7", true, false, true, ""});
  rig.fake.rewards().addReward(
      Reward{"theirs", "Dance", 200, "Which?", "#123456", true, true, false, "dashboard-client"});

  EXPECT_EQ(
      rig.outcome("get_custom_rewards"),
      R"(ok: [{"id":"mine","title":"Hydrate","cost":100,"prompt":"","is_enabled":true,)"
      R"("is_user_input_required":false,"background_color":"#00C7A7","should_redemptions_skip_request_queue":true}])");
  // The filter is applied by the service on request, which is why "theirs" is missing from the
  // list above.
  EXPECT_EQ(rig.fake.requests().back().query, "broadcaster_id=41245072&only_manageable_rewards=true");

  // Only the id: an empty body, and whatever the platform answers comes back.
  auto same = rig.outcome("update_custom_reward", R"({"request":{"id":"mine","title":null}})");
  EXPECT_EQ(same.rfind(R"(ok: {"id":"mine","title":"Hydrate")", 0), 0u) << same;
  // The id travels in the query only, and an update without changes is still sent, with an empty
  // object as its body.
  EXPECT_EQ(rig.fake.requests().back().body, "{}");
  EXPECT_EQ(rig.fake.requests().back().query, "broadcaster_id=41245072&id=mine");

  // Two fields are changed, and the reply shows the title and prompt untouched, since what is not
  // sent stays as it was.
  auto changed = rig.outcome("update_custom_reward", R"({"request":{"id":"mine","cost":250,"is_enabled":false}})");
  EXPECT_EQ(changed.rfind(R"(ok: {"id":"mine","title":"Hydrate","cost":250,"prompt":"","is_enabled":false,)", 0), 0u)
      << changed;
  EXPECT_EQ(rig.fake.requests().back().body, R"({"cost":250,"is_enabled":false})");

  auto forbidden = rig.outcome("update_custom_reward", R"({"request":{"id":"theirs","cost":1}})");
  EXPECT_EQ(forbidden,
            "Failed to update reward: 403 Forbidden - The client-id specified in the header does not match "
            "the client-id that created the custom reward.");
  // Reads the fake's own store to confirm that the refused update changed nothing.
  EXPECT_EQ(rig.fake.rewards().reward("theirs")->cost, 200u);
  EXPECT_EQ(rig.outcome("delete_custom_reward", R"({"rewardId":"theirs"})")
                .rfind("Failed to delete reward: 403 Forbidden - The client-id", 0),
            0u);

  // A deletion has no record to give back, so success is plain true.
  EXPECT_EQ(rig.outcome("delete_custom_reward", R"({"rewardId":"mine"})"), "ok: true");
  EXPECT_EQ(rig.fake.requests().back().method, "DELETE");
  EXPECT_FALSE(rig.fake.rewards().reward("mine"));
  // "theirs" still exists in the fake; it is merely outside the list of manageable rewards.
  EXPECT_EQ(rig.outcome("get_custom_rewards"), "ok: []");

  // An id holding query characters stays one value.
  EXPECT_EQ(rig.outcome("delete_custom_reward", R"({"rewardId":"x&id=theirs"})")
                .rfind("Failed to delete reward: 404 Not Found - ", 0),
            0u);
  // Without the encoding the query would carry a second id naming the other reward. As one value
  // it matches nothing, hence the 404, and "theirs" survives.
  EXPECT_EQ(rig.fake.requests().back().query, "broadcaster_id=41245072&id=x%26id%3Dtheirs");
  EXPECT_TRUE(rig.fake.rewards().reward("theirs"));
}

TEST(RewardCommands, ReportAnswersTheyCannotUse) {
  HelixRig rig;
  const std::string path = "/helix/channel_points/custom_rewards";
  // Everything but the colour is present, so the refusal can only come from that required field.
  // The status is 200, which makes it a parse error and not a failed request.
  rig.fake.answer("GET", path, 200,
                  R"({"data":[{"id":"r","title":"t","cost":1,"is_enabled":true,"is_user_input_required":false,)"
                  R"("should_redemptions_skip_request_queue":false}]})");
  EXPECT_EQ(rig.outcome("get_custom_rewards"), "Failed to parse rewards: missing field `background_color`");
  // With an empty body the text after the dash is empty, but the status still tells the user
  // something.
  rig.fake.answer("DELETE", path, 500, "");
  EXPECT_EQ(rig.outcome("delete_custom_reward", R"({"rewardId":"r"})"),
            "Failed to delete reward: 500 Internal Server Error - ");
  // The null prompt is legal here, so these rewards decode fully and the next check is about how
  // many there are.
  auto reward = [](const char* id) {
    return fmt::format(R"({{"id":"{}","title":"t","cost":1,"prompt":null,"background_color":"#fff","is_enabled":true,)"
                       R"("is_user_input_required":false,"should_redemptions_skip_request_queue":false}})",
                       id);
  };
  // When the answer holds more than one reward, the first is returned and the rest are ignored.
  rig.fake.answer("POST", path, 200, R"({"data":[)" + reward("first") + "," + reward("second") + "]}");
  EXPECT_EQ(rig.outcome("create_custom_reward", kCreate).rfind(R"(ok: {"id":"first",)", 0), 0u);
  // An empty list after an update is an error, because there is no reward to hand back.
  rig.fake.answer("PATCH", path, 200, R"({"data":[]})");
  EXPECT_EQ(rig.outcome("update_custom_reward", R"({"request":{"id":"r"}})"), "No reward returned");
  rig.fake.clearAnswers();
  // "data" has to be an array; an object in its place is refused by type before any reward is
  // read.
  rig.fake.answer("POST", path, 200, R"({"data":{}})");
  EXPECT_EQ(rig.outcome("create_custom_reward", kCreate),
            "Failed to parse response: invalid type: map, expected a sequence");

  // Nothing listens: the transport text.
  qputenv("CORVULINE_HELIX_URL", "http://127.0.0.1:1");
  auto unreachable = rig.outcome("get_custom_rewards");
  // Only the prefix is fixed, as the rest is the transport's own wording. The size check then
  // insists that some reason follows it.
  EXPECT_EQ(unreachable.rfind("Failed to get rewards: ", 0), 0u) << unreachable;
  EXPECT_GT(unreachable.size(), std::string("Failed to get rewards: ").size());
}

TEST(RedemptionCommands, GathersTheNewestWaitingRedemptionsOfTheFirstFiveRewards) {
  HelixRig rig;
  LogCapture logs;
  // Seven rewards: "r2" belongs to another client (403 for its redemptions), "r6" and "r7" are
  // beyond the five asked.
  for (int i = 1; i <= 7; ++i)
    rig.fake.rewards().addReward(Reward{fmt::format("r{}", i), fmt::format("Reward {}", i),
                                        static_cast<std::uint32_t>(i * 100), "", "#fff", true, false, false,
                                        i == 2 ? "dashboard-client" : ""});
  // Counts across all rewards, so ids follow the order of the calls: d1 to d12 are in r1, d13 in
  // r2, d14 and d15 in r3, then d16 to d19 in r4 to r7.
  int n = 0;
  auto redeem = [&](int reward, const std::string& time, const char* status = "UNFULFILLED") {
    rig.fake.rewards().addRedemption(
        Seeded{fmt::format("d{}", ++n), fmt::format("r{}", reward), "viewer", time, status, ""});
  };
  // Twelve waiting in r1 (the service answers at most ten of them, oldest first), some in r3 to
  // r7, and fulfilled ones that are never asked for.
  for (int s = 0; s < 12; ++s) redeem(1, fmt::format("2026-12-15T03:00:{:02}Z", s));
  // Would be the newest of all those asked for, but r2 refuses its redemptions, so d13 must be
  // absent from the result.
  redeem(2, "2026-12-15T05:00:00Z");
  redeem(3, "2026-12-15T04:10:00Z");
  // Later than d14 by half a second, yet left out because the request asks for waiting redemptions
  // only.
  redeem(3, "2026-12-15T04:10:00.5Z", "FULFILLED");
  redeem(4, "2026-12-15T03:00:05Z");  // ties with r1's d6 and follows it
  redeem(5, "2026-12-15T04:20:00Z");
  // The two latest times of all belong to rewards outside the first five. Their absence below
  // proves that the limit on rewards applies before the sorting.
  redeem(6, "2026-12-15T06:00:00Z");
  redeem(7, "2026-12-15T06:00:00Z");

  auto reply = rig.call("get_redemptions");
  ASSERT_TRUE(reply.ok) << reply.json;
  auto list = core::json::parse(reply.json).value();
  std::vector<std::string> ids;
  // Joins id and time so that a mismatch shows at once which entry is out of place.
  for (const auto& r : list) ids.push_back(r["id"].get<std::string>() + "@" + r["redeemed_at"].get<std::string>());
  // Thirteen are gathered: d1 to d10 from r1, then d14, d16 and d17. Sorting and cutting to ten
  // drops d1 to d3. d11 and d12 are newer than d10 but never arrive, since the service hands out
  // r1's oldest ten. d6 stays ahead of d16 at the same time because its reward was asked first.
  EXPECT_EQ(
      ids, (std::vector<std::string>{"d17@2026-12-15T04:20:00Z", "d14@2026-12-15T04:10:00Z", "d10@2026-12-15T03:00:09Z",
                                     "d9@2026-12-15T03:00:08Z", "d8@2026-12-15T03:00:07Z", "d7@2026-12-15T03:00:06Z",
                                     "d6@2026-12-15T03:00:05Z", "d16@2026-12-15T03:00:05Z", "d5@2026-12-15T03:00:04Z",
                                     "d4@2026-12-15T03:00:03Z"}));
  EXPECT_EQ(dump(list[0]),
            R"({"id":"d17","reward_id":"r5","user_name":"viewer","reward_title":"Reward 5",)"
            R"("reward_cost":500,"status":"UNFULFILLED","redeemed_at":"2026-12-15T04:20:00Z","user_input":""})");

  auto seen = rig.fake.requests();
  // One request for the list and one for each of five rewards. The refusal for r2 neither stops
  // the loop nor brings in r6 as a replacement.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].path, "/helix/channel_points/custom_rewards");
  // Unlike the reward list command, this one does not ask for manageable rewards only, so r2 takes
  // up one of the five places.
  EXPECT_EQ(seen[0].query, "broadcaster_id=41245072");
  // Starts at 1 because entry 0 is the reward list; index and reward number then coincide.
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(seen[i].path, "/helix/channel_points/custom_rewards/redemptions");
    EXPECT_EQ(seen[i].query, fmt::format("broadcaster_id=41245072&reward_id=r{}&status=UNFULFILLED&first=10", i));
    EXPECT_EQ(seen[i].contentType, "");
  }
  // The logged number is the count after the cut, not the thirteen gathered.
  EXPECT_TRUE(logs.contains("Found 10 pending redemptions"));
}

TEST(RedemptionCommands, LeavesOutWhatOneRewardCannotGiveAndEmptiesOnARefusedList) {
  HelixRig rig;
  LogCapture logs;
  for (int i = 1; i <= 3; ++i)
    rig.fake.rewards().addReward(Reward{fmt::format("r{}", i), "t", 1, "", "#fff", true, false, false, ""});
  rig.fake.rewards().addRedemption(Seeded{"ok", "r1", "viewer", "2026-12-15T04:00:00Z", "UNFULFILLED", ""});
  const std::string redemptions = "/helix/channel_points/custom_rewards/redemptions";
  // The extra pair limits a canned answer to requests with that reward id, so r1 is still served
  // from the seeded data.
  rig.fake.answer("GET", redemptions, 500, "oops", {{"reward_id", "r2"}});
  // A 200 answer whose record lacks "redeemed_at": an unreadable answer for one reward is skipped
  // just like a failed one.
  rig.fake.answer(
      "GET", redemptions, 200,
      R"({"data":[{"id":"x","user_name":"v","status":"UNFULFILLED","reward":{"id":"r3","title":"t","cost":1}}]})",
      {{"reward_id", "r3"}});
  auto reply = rig.outcome("get_redemptions");
  EXPECT_EQ(reply.rfind(R"(ok: [{"id":"ok",)", 0), 0u) << reply;
  // Drops the four characters of "ok: " to parse the rest; exactly one redemption may be left.
  EXPECT_EQ(core::json::parse(reply.substr(4))->size(), 1u);
  // The list plus three rewards: r3 was still asked after r2 had failed.
  EXPECT_EQ(rig.fake.requests().size(), 4u);

  // A refused reward list gives an empty success and a log entry, where the commands above report
  // a refusal as an error.
  rig.fake.answer("GET", "/helix/channel_points/custom_rewards", 401, R"({"status":401})");
  EXPECT_EQ(rig.outcome("get_redemptions"), "ok: []");
  EXPECT_TRUE(logs.contains("Failed to get rewards: 401 Unauthorized"));
  rig.fake.clearAnswers();
  rig.fake.answer("GET", "/helix/channel_points/custom_rewards", 200, "not json");
  // A reward list that arrives but cannot be read is an error all the same, so only the refusal is
  // turned into an empty result.
  EXPECT_EQ(rig.outcome("get_redemptions").rfind("Failed to parse rewards: ", 0), 0u);
}

TEST(RedemptionCommands, ChangeTheStatusOfAWaitingRedemptionOnly) {
  HelixRig rig;
  LogCapture logs;
  rig.fake.rewards().addReward(Reward{"mine", "Hydrate", 100, "", "#fff", true, false, false, ""});
  rig.fake.rewards().addReward(Reward{"theirs", "Dance", 100, "", "#fff", true, false, false, "dashboard-client"});
  // One waiting redemption under each owner, so that status and ownership can be tested apart.
  rig.fake.rewards().addRedemption(Seeded{"d1", "mine", "viewer", "2026-12-15T04:00:00Z", "UNFULFILLED", ""});
  rig.fake.rewards().addRedemption(Seeded{"d2", "theirs", "viewer", "2026-12-15T04:00:00Z", "UNFULFILLED", ""});

  EXPECT_EQ(rig.outcome("update_redemption_status", R"({"rewardId":"mine","redemptionId":"d1","status":"FULFILLED"})"),
            "ok: true");
  auto sent = rig.fake.requests().back();
  EXPECT_EQ(sent.method, "PATCH");
  EXPECT_EQ(sent.path, "/helix/channel_points/custom_rewards/redemptions");
  // Here "id" means the redemption, and the reward has its own key.
  EXPECT_EQ(sent.query, "broadcaster_id=41245072&reward_id=mine&id=d1");
  EXPECT_EQ(sent.body, R"({"status": "FULFILLED"})");
  EXPECT_EQ(sent.contentType, "application/json");
  // Confirms the change in the fake's store, as the reply itself says only true.
  EXPECT_EQ(rig.fake.rewards().redemption("d1")->status, "FULFILLED");
  EXPECT_TRUE(logs.contains("Updated redemption d1 to FULFILLED"));

  // Only a waiting redemption can change, and only through the client that made its reward.
  auto again =
      rig.outcome("update_redemption_status", R"({"rewardId":"mine","redemptionId":"d1","status":"CANCELED"})");
  EXPECT_EQ(again.rfind("Failed to update redemption: 404 Not Found - The redemptions specified", 0), 0u) << again;
  // Calls the function directly with the rig's shared state, so the error is read from the
  // returned result and not from the command's reply text.
  auto theirs = run(update_redemption_status(rig.core.record<twitch::SharedState>(), "theirs", "d2", "FULFILLED"));
  ASSERT_FALSE(theirs);
  EXPECT_EQ(theirs.error().text.rfind("Failed to update redemption: 403 Forbidden - The client-id", 0), 0u)
      << theirs.error().text;
  EXPECT_EQ(rig.fake.rewards().redemption("d2")->status, "UNFULFILLED");

  // Taken before the bad words are tried, so the comparison below shows that neither of them
  // caused a request.
  auto count = rig.fake.requests().size();
  for (const char* status : {"fulfilled", " FULFILLED"})
    EXPECT_EQ(rig.outcome("update_redemption_status",
                          fmt::format(R"({{"rewardId":"mine","redemptionId":"d1","status":"{}"}})", status)),
              "Status must be FULFILLED or CANCELED");
  EXPECT_EQ(rig.fake.requests().size(), count);

  rig.fake.answer("PATCH", "/helix/channel_points/custom_rewards/redemptions", 403, "");
  // With an empty refusal body the message ends after the dash; the status is all that remains to
  // report.
  EXPECT_EQ(
      run(update_redemption_status(rig.core.record<twitch::SharedState>(), "mine", "d1", "CANCELED")).error().text,
      "Failed to update redemption: 403 Forbidden - ");
}

}  // namespace
