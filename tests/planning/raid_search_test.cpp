// The raid target search against the Twitch fake: followed channels, live followers and the
// streamer's category, merged with the history, the streamer lists and the matching preferences.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "features/raid/candidates.h"
#include "features/raid/history.h"
#include "features/raid/lists.h"
#include "core/json.h"
#include "fakes/snapshot.h"
#include "peers/twitch/state.h"
#include "support/helix_rig.h"
#include "support/support.h"

namespace {

using Json = nlohmann::ordered_json;
using fakes::HelixDirectory;
using testing_support::HelixRig;
using testing_support::LogCapture;

// The category id that the streamer's channel and the category streams share. The merge test
// spells it out again in its expected request as game_id=743, so the two have to change together.
constexpr const char* kChess = "743";

// Display name and picture both derive from the login: "mutua" gives "Mutua" and a picture named
// mutua.png. The expected JSON further down repeats these derived texts. A live value of
// std::nullopt makes a channel that exists but is not streaming.
HelixDirectory::Channel channel(const std::string& id, const std::string& login,
                                std::optional<HelixDirectory::Live> live) {
  std::string name = login;
  name[0] = static_cast<char>(std::toupper(name[0]));
  return {id, login, name, "https://img.example/" + login + ".png", std::move(live)};
}

// A stream outside the streamer's category, so that its channel reaches the result through a
// follow and not through the category search. The title is derived too: "mutua" streams "Mutua
// live".
HelixDirectory::Live art(const std::string& login, std::uint32_t viewers) {
  std::string name = login;
  name[0] = static_cast<char>(std::toupper(name[0]));
  return {"509660", "Art", name + " live", viewers};
}

class RaidSearch : public ::testing::Test {
 public:
  // The category source measures other streams against the streamer's own, so each test starts
  // with the streamer live in Chess with 100 viewers and two tags. The "Looking for" log line in
  // the merge test repeats these values. A test that needs the streamer offline or without a
  // category changes the fake itself.
  RaidSearch() {
    rig.fake.channel().setChannel(
        {HelixRig::kBroadcaster, "streamer", "Streamer", kChess, "Chess", "My chess", {"English", "Chess"}});
    rig.fake.channel().goLive({100, "2026-12-15T00:00:00Z"});
  }
  HelixDirectory& directory() { return rig.fake.directory(); }
  // follow() takes the one who follows first and the channel being followed second. The two
  // helpers differ just in the side on which the broadcaster stands; swapped arguments would turn
  // followers into followed channels.
  void followedBy(const std::string& followerId) { directory().follow(followerId, HelixRig::kBroadcaster); }
  void follows(const std::string& channelId) { directory().follow(HelixRig::kBroadcaster, channelId); }
  // The paths of the requests the fake saw, in order.
  std::vector<std::string> paths() {
    // The query is kept as one text, so a comparison with these strings also checks the order of
    // the parameters.
    std::vector<std::string> out;
    for (const auto& r : rig.fake.requests()) out.push_back(r.path + "?" + r.query);
    return out;
  }

  // Declared before the rig, so the temporary home is constructed first and destroyed last, and
  // exists for as long as the rig does.
  testing_support::TempHome home;
  HelixRig rig;
};

// Followed: Dupe (also in the category), Mutua (also a follower), Xeno (excluded and starred),
// Amber (raided the streamer twice, raided back once), Gus1-4. Followers: Mutua, Starry (starred),
// Fenna, Hollis, Hedda and Otto (offline). The category: Huge (over the viewer range), Dupe,
// Cat01-45 in order of viewers (Cat05 shares a tag, Cat10 speaks another language, Cat30-45 would
// score best but lie beyond the first 30 that pass) and the streamer's own stream.
TEST_F(RaidSearch, MergesTheThreeSourcesIntoTheBest24) {
  struct Live {
    const char* id;
    const char* login;
    std::uint32_t viewers;
  };
  // The viewer counts fall from row to row. Together with Dupe's 2000 they give the order of ids
  // in the first users request: 1004, then 1001 to 1003, then 1101 to 1104.
  for (const Live& c : std::vector<Live>{{"1001", "mutua", 500},
                                         {"1002", "xeno", 450},
                                         {"1003", "amber", 400},
                                         {"1101", "gus1", 300},
                                         {"1102", "gus2", 290},
                                         {"1103", "gus3", 280},
                                         {"1104", "gus4", 270}}) {
    directory().addChannel(channel(c.id, c.login, art(c.login, c.viewers)));
    follows(c.id);
  }
  directory().addChannel(channel("1004", "dupe", HelixDirectory::Live{kChess, "Chess", "Dupe live", 2000}));
  follows("1004");
  for (const Live& c : std::vector<Live>{
           {"2001", "starry", 350}, {"2002", "fenna", 340}, {"2003", "hollis", 330}, {"2004", "hedda", 320}}) {
    directory().addChannel(channel(c.id, c.login, art(c.login, c.viewers)));
    followedBy(c.id);
  }
  directory().addChannel(channel("2005", "otto", std::nullopt));
  followedBy("2005");
  // Mutua follows last and therefore stands first in the streams request for the followers, ahead
  // of 2005, 2004 and so on down to 2001: the newest follow comes first.
  followedBy("1001");
  directory().addChannel(channel("9100", "huge", HelixDirectory::Live{kChess, "Chess", "Huge", 20000}));
  // Viewers drop by 10 per channel: Cat01 has 1000, Cat29 has 720, Cat45 has 560, all inside the
  // default range of 10 to 10000. Dupe with 2000 comes before them, so the first 30 that pass are
  // Dupe and Cat01 to Cat29, and the last users request ends at id 9029.
  for (int n = 1; n <= 45; ++n) {
    const auto login = fmt::format("cat{:02}", n);
    HelixDirectory::Live live{kChess, "Chess", fmt::format("Cat{:02} plays", n),
                              static_cast<std::uint32_t>(1000 - (n - 1) * 10)};
    if (n == 5) live.tags = {"Chess"};
    if (n == 10) live.language = "de";
    if (n >= 30) live.tags = {"Chess", "English"};
    directory().addChannel(channel(fmt::format("9{:03}", n), login, live));
  }

  // The search reads the history and the lists from their files, so both have to be saved before
  // the command is called.
  raid::RaidHistory history;
  history.outgoing.push_back({"o1", "outgoing", "1003", "Amber", "", 5, "2026-12-10T20:00:00+00:00"});
  for (const char* id : {"i1", "i2"})
    history.incoming.push_back({id, "incoming", "1003", "Amber", "", 9, "2026-12-09T20:00:00+00:00"});
  ASSERT_TRUE(raid::save_raid_history(history));
  raid::RaidPreferences lists;
  // Zed has no channel in the directory, and Xeno is on both lists. The "3 starred" in the log
  // therefore counts the entries of the list, not the starred streamers that were found.
  lists.starred = {{"2001", "Starry", "starry", ""}, {"1002", "Xeno", "xeno", ""}, {"3001", "Zed", "zed", ""}};
  lists.excluded = {{"1002", "Xeno", "xeno", ""}};
  ASSERT_TRUE(raid::save_raid_preferences(lists));

  LogCapture log;
  auto reply = rig.call("get_raid_candidates");
  ASSERT_TRUE(reply.ok) << reply.json;
  // The sources bring 8 followed, 5 follower and 20 category entries, 33 in all. Without Mutua's
  // second entry, a possible second one of Dupe and the excluded Xeno, at least 30 remain, so the
  // 24 in the log is a cap. The order of the array is compared as well.
  EXPECT_EQ(Json::parse(reply.json), fakes::snapshot("raid", "search_golden"));
  EXPECT_TRUE(log.contains("[Raid] Found 24 total raid candidates (1 excluded, 3 starred)"));
  EXPECT_TRUE(log.contains("[Raid] Found 8 followed streams"));
  EXPECT_TRUE(log.contains("[Raid] Found 5 followers who are streaming"));
  EXPECT_TRUE(
      log.contains(R"([Raid] Looking for Chess streamers with ~100 viewers (lang: en, tags: ["English", "Chess"]))"));
  EXPECT_TRUE(log.contains("[Raid] Found 20 category streams with tag/language matching"));

  // Appends consecutive category ids, padded to match the directory: from 1 to 29 adds &id=9001 up
  // to &id=9029 behind the Dupe id that `first` already holds.
  auto ids = [](std::string first, int from, int to, std::string rest = "") {
    for (int n = from; n <= to; ++n) first += fmt::format("&id=9{:03}", n);
    return first + rest;
  };
  // Both the number and the order of requests count. Each source asks for its pictures right after
  // its streams, before the next source starts. Xeno is still looked up although excluded, and
  // Otto drops out between the followers' streams request and their users request because he is
  // offline.
  EXPECT_EQ(
      paths(),
      (std::vector<std::string>{
          "/helix/streams/followed?user_id=41245072&first=50",
          "/helix/users?id=1004&id=1001&id=1002&id=1003&id=1101&id=1102&id=1103&id=1104",
          "/helix/channels/followers?broadcaster_id=41245072&first=100",
          "/helix/streams?user_id=1001&user_id=2005&user_id=2004&user_id=2003&user_id=2002&user_id=2001&first=100",
          "/helix/users?id=1001&id=2001&id=2002&id=2003&id=2004",
          "/helix/streams?user_id=41245072",
          "/helix/streams?game_id=743&first=100",
          ids("/helix/users?id=1004", 1, 29),
      }));
  for (const auto& r : rig.fake.requests()) {
    EXPECT_EQ(r.authorization, "Bearer tok-streamer");
    EXPECT_EQ(r.clientId, twitch::CLIENT_ID);
  }
}

TEST_F(RaidSearch, NeedsASession) {
  // The access token is still there at this point, so the missing user id is what both commands
  // report.
  rig.core.record<twitch::SharedState>().with([](twitch::State& s) { s.user_id.reset(); });
  for (const char* command : {"get_raid_candidates", "get_followed_streams"})
    EXPECT_EQ(rig.outcome(command), "No user ID") << command;
  // Now both values are missing and the answer changes, which shows that the token is checked
  // before the user id.
  rig.core.record<twitch::SharedState>().with([](twitch::State& s) { s.access_token.reset(); });
  for (const char* command : {"get_raid_candidates", "get_followed_streams"})
    EXPECT_EQ(rig.outcome(command), "Not authenticated") << command;
  EXPECT_TRUE(rig.fake.requests().empty());
}

TEST_F(RaidSearch, ASourceThatFailsAddsNothing) {
  directory().addChannel(channel("1001", "mutua", art("mutua", 500)));
  follows("1001");
  followedBy("1001");
  const char* refusal = R"({"error":"Unauthorized","status":401,"message":"Invalid OAuth token"})";
  // The followed streams request keeps its normal answer. Mutua is thus found through that source
  // alone, and the refused users request costs the picture but not the candidate.
  rig.fake.answer("GET", "/helix/channels/followers", 401, refusal);
  rig.fake.answer("GET", "/helix/users", 401, refusal);
  LogCapture log;
  auto reply = rig.call("get_raid_candidates");
  ASSERT_TRUE(reply.ok) << reply.json;
  const auto found = Json::parse(reply.json);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["reason"], "followed");  // the followers were not asked
  // The same streamer scores 80 in the FollowedStreams test; the merged search adds 20, as much as
  // the default followedWeight.
  EXPECT_EQ(found[0]["score"], 100);
  EXPECT_EQ(found[0]["profileImageUrl"], "");
  EXPECT_TRUE(log.contains(std::string("[Raid] Could not get followers (may need re-auth): ") + refusal));

  // Every source failing still answers, with nothing.
  rig.fake.clearAnswers();
  // The empty path makes this answer hold for the GET requests of every source. The two earlier
  // refusals are cleared first so that they do not mix with it.
  rig.fake.answer("GET", "", 500, "{}");
  reply = rig.call("get_raid_candidates");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "[]");
  EXPECT_TRUE(log.contains("[Raid] Found 0 total raid candidates (0 excluded, 0 starred)"));
}

TEST_F(RaidSearch, FollowedStreams) {
  directory().addChannel(channel("1001", "mutua", art("mutua", 500)));
  follows("1001");
  struct Case {
    const char* label;
    std::string answer;  // of the followed request, empty for the fake's own
    int status;
    std::string outcome;
  };
  const char* refusal = R"({"error":"Unauthorized","status":401,"message":"Invalid OAuth token"})";
  // Builds an answer with a single stream. The extra members are pasted in as raw JSON, so they
  // have to bring their own leading comma.
  const auto one = [](const std::string& members) {
    return R"({"data":[{"user_id":"1001","user_login":"mutua","user_name":"Mutua","title":"T")" + members + "}]}";
  };
  // A missing game name becomes an empty text and a missing start time becomes null, while a
  // viewer count that is not an unsigned integer fails the whole list. The score of 80 is 50 for a
  // followed channel plus 30 for one never raided. For a refusal, the error text takes over the
  // message inside the answer's body.
  const std::vector<Case> cases = {
      {"from the fake", "", 200,
       R"(ok: [{"userId":"1001","displayName":"Mutua","login":"mutua","profileImageUrl":"https://img.example/mutua.png",)"
       R"("divedeTitle":"Mutua live","gameName":"Art","viewerCount":500,"lastRaidedAt":null,"raidedYouCount":0,)"
       R"("score":80,"reason":"followed","tags":[],"startedAt":"2026-12-15T01:00:00Z"}])"},
      {"optional keys absent", one(R"(,"viewer_count":3)"), 200,
       R"(ok: [{"userId":"1001","displayName":"Mutua","login":"mutua","profileImageUrl":"https://img.example/mutua.png",)"
       R"("divedeTitle":"T","gameName":"","viewerCount":3,"lastRaidedAt":null,"raidedYouCount":0,)"
       R"("score":80,"reason":"followed","tags":[],"startedAt":null}])"},
      {"none live", R"({"data":[],"pagination":{}})", 200, "ok: []"},
      {"refused", refusal, 401, "Failed to get followed streams: Invalid OAuth token"},
      {"negative viewers", one(R"(,"viewer_count":-1)"), 200,
       "Failed to parse followed streams: invalid value: integer `-1`, expected u32"},
      {"fractional viewers", one(R"(,"viewer_count":1.5)"), 200,
       "Failed to parse followed streams: invalid type: floating point `1.5`, expected u32"},
  };
  for (const auto& c : cases) {
    // An answer set by one case would otherwise still be in force for the next, and the request
    // count below has to cover this case alone.
    rig.fake.clearAnswers();
    rig.fake.clearRequests();
    if (!c.answer.empty()) rig.fake.answer("GET", "/helix/streams/followed", c.status, c.answer);
    EXPECT_EQ(rig.outcome("get_followed_streams"), c.outcome) << c.label;
    const auto seen = paths();
    // No users request for an empty list or a failed one.
    EXPECT_EQ(seen.size(), c.outcome.starts_with("ok: [{") ? 2u : 1u) << c.label;
  }
}

TEST_F(RaidSearch, ProfileImagesAskForTheFirst100Ids) {
  // The ids run from 5000 to 5149, so the first 100 end at 5099. Channel 5120 exists but lies
  // beyond them and must be missing from the result.
  std::vector<std::string> ids;
  for (int n = 0; n < 150; ++n) ids.push_back(std::to_string(5000 + n));
  directory().addChannel(channel("5000", "first", std::nullopt));
  directory().addChannel(channel("5120", "late", std::nullopt));
  // The middle field, which the category test fills with the broadcaster's id, stays empty: the
  // picture lookup needs just the token and the limiter.
  const twitch::Credentials who{HelixRig::kToken, {}, rig.core.record<twitch::SharedState>().helix_limiter};
  auto images = testing_support::run(raid::get_user_profile_images(who, ids));
  // Ids that the directory does not know are simply absent from the map; they cause no error and
  // leave no empty entry.
  EXPECT_EQ(images, (raid::ProfileImages{{"5000", "https://img.example/first.png"}}));
  const auto seen = rig.fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].params.count("id"), 100u);
  // An empty list is answered without a request, so the count below stays at 1.
  EXPECT_TRUE(testing_support::run(raid::get_user_profile_images(who, {})).empty());
  EXPECT_EQ(rig.fake.requests().size(), 1u);
}

// The category source alone: what stops it early, and what it logs then.
TEST_F(RaidSearch, CategorySource) {
  directory().addChannel(channel("9001", "cat01", HelixDirectory::Live{kChess, "Chess", "C", 50, "de"}));
  const twitch::Credentials who{HelixRig::kToken, HelixRig::kBroadcaster,
                                rig.core.record<twitch::SharedState>().helix_limiter};
  struct Case {
    const char* label;
    std::function<void(raid::RaidMatchingPreferences&)> setUp;
    std::size_t found;
    const char* logged;  // empty: no line of the source
  };
  // The cases run in order on one fake and build on each other: the stream stays offline until the
  // second case starts it again, and the category that case removes is put back by the third. The
  // preferences, in contrast, start from the defaults each time.
  const std::vector<Case> cases = {
      {"offline", [&](auto&) { rig.fake.channel().goOffline(); }, 0, ""},
      {"no category",
       [&](auto&) {
         rig.fake.channel().goLive({100, "2026-12-15T00:00:00Z"});
         auto c = rig.fake.channel().channel();
         c.game_id = "";
         rig.fake.channel().setChannel(c);
       },
       0, "[Raid] No category set on stream, skipping category recommendations"},
      {"viewer range upside down",
       [&](auto& prefs) {
         auto c = rig.fake.channel().channel();
         c.game_id = kChess;
         rig.fake.channel().setChannel(c);
         // With 60 as the lower and 40 as the upper bound, the stream's 50 viewers miss both, so
         // the range lets nothing through and is not turned round.
         prefs.viewerMin = 60;
         prefs.viewerMax = 40;
       },
       0, "[Raid] No category streams found matching preferences"},
      {"another language, required", [&](auto& prefs) { prefs.requireSameLanguage = true; }, 0,
       "[Raid] No category streams found matching preferences"},
      {"another language, allowed", [&](auto&) {}, 1, "[Raid] Found 1 category streams with tag/language matching"},
  };
  for (const auto& c : cases) {
    raid::RaidMatchingPreferences prefs;
    c.setUp(prefs);
    LogCapture log;
    auto found = testing_support::run(raid::get_category_streams(who, raid::RaidHistory{}, prefs));
    ASSERT_TRUE(found) << c.label << ": " << found.error();
    EXPECT_EQ(found->size(), c.found) << c.label;
    std::vector<std::string> lines;
    // The line announcing the search is left out, so that a case names just the line telling how
    // the source ended. Other lines stay in and would fail the comparison.
    for (const auto& line : log.lines())
      if (!line.starts_with("[Raid] Looking for")) lines.push_back(line);
    EXPECT_EQ(lines, std::string(c.logged).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged})
        << c.label;
  }
}

}  // namespace
