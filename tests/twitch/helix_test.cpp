/*
 * Pins down how Helix answers are read from JSON into records, and what those records look like
 * when written back out as JSON. The reader tests feed literal JSON to `read`, which yields either
 * a record or an error whose text is compared word for word. The later tests build page results,
 * some from records just read and some directly, and compare the whole dumped string, so key order
 * and nulls count as much as values. No network, clock or shared state is involved, so the tests
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "peers/twitch/records.h"
#include "peers/twitch/helix.h"

namespace {

using twitch::helix::read;
using core::json::dump;
using core::json::write;
using namespace twitch;

// Reads `text` as R and gives "ok" or the reader's reason.
template <class R>
std::string verdict(const std::string& text) {
  auto r = read<R>(text);
  return r ? "ok" : r.error().text;
}

TEST(HelixReader, FollowsTheReadingRules) {
  struct Case {
    // A plain function pointer lets one table mix response types, since each `verdict<R>` has the
    // same signature whatever R is.
    std::string (*read)(const std::string&);
    const char* text;
    const char* expected;
  };
  auto users = &verdict<TwitchUserResponse>;
  auto streams = &verdict<TwitchDivedeResponse>;
  auto channels = &verdict<ChannelResponse>;
  auto clips = &verdict<CreateClipResponse>;
  const Case cases[] = {
      // unlisted keys are skipped, in records and in the envelope, even when repeated
      {users,
       R"({"data":[{"id":"1","login":"a","display_name":"A","broadcaster_type":"","profile_image_url":"x"}],"pagination":{}})",
       "ok"},
      {users, R"({"data":[{"id":"1","login":"a","display_name":"A","type":"","type":"staff"}],"x":1,"x":2})", "ok"},
      // duplicates of listed keys fail, naming the key
      {users, R"({"data":[],"data":[]})", "duplicate field `data`"},
      {users, R"({"data":[{"id":"1","id":"2","login":"a","display_name":"A"}]})", "duplicate field `id`"},
      // missing, null and wrongly typed members
      {users, R"({})", "missing field `data`"},
      {users, R"({"data":[{"id":"1","display_name":"A"}]})", "missing field `login`"},
      {users, R"({"data":[{"id":"1","login":"a","display_name":"A"}]})", "ok"},
      {users, R"({"data":[{"id":"1","login":"a","display_name":"A","broadcaster_type":null}]})",
       "invalid type: null, expected a string"},
      {users, R"({"data":[{"id":1,"login":"a","display_name":"A"}]})", "invalid type: integer `1`, expected a string"},
      {users, R"({"data":{}})", "invalid type: map, expected a sequence"},
      {users, R"({"data":[5]})", "invalid type: integer `5`, expected struct TwitchUser"},
      {users, R"([])", "invalid length 0, expected struct TwitchUserResponse with 1 element"},
      // one bad element fails the whole answer
      {users, R"({"data":[{"id":"1","login":"a","display_name":"A"},{"id":"2"}]})", "missing field `login`"},
      // counts are unsigned 32-bit integers
      {streams, R"({"data":[{"viewer_count":4294967295,"title":"t","game_name":"g","started_at":"s"}]})", "ok"},
      {streams, R"({"data":[{"viewer_count":4294967296,"title":"t","game_name":"g","started_at":"s"}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {streams, R"({"data":[{"viewer_count":-1,"title":"t","game_name":"g","started_at":"s"}]})",
       "invalid value: integer `-1`, expected u32"},
      {streams, R"({"data":[{"viewer_count":12.5,"title":"t","game_name":"g","started_at":"s"}]})",
       "invalid type: floating point `12.5`, expected u32"},
      {streams, R"({"data":[{"viewer_count":1e3,"title":"t","game_name":"g","started_at":"s"}]})",
       "invalid type: floating point `1000.0`, expected u32"},
      {channels, R"({"data":[{"delay":null}]})", "invalid type: null, expected u32"},
      // records given as arrays: declared order, defaulted fields may be left off the end
      {users, R"({"data":[["1","a","A","partner"]]})", "ok"},
      {users, R"({"data":[["1","a","A"]]})", "ok"},
      {users, R"({"data":[["1","a"]]})", "invalid length 2, expected struct TwitchUser with 4 elements"},
      {users, R"({"data":[["1","a","A","",""]]})", "invalid length 5, expected struct TwitchUser with 4 elements"},
      {streams, R"({"data":[[1,"t","g"]]})", "invalid length 3, expected struct TwitchDivede with 4 elements"},
      {clips, R"([[["c","https://e"]]])", "ok"},
      {clips, R"({"data":[{"id":"c"}]})", "missing field `edit_url`"},
  };
  for (const auto& c : cases) {
    // Rows have no name, so the JSON itself identifies a failing one.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(c.text), c.expected);
  }
  // Text that isn't JSON must fail, but the wording of the reason is left open here.
  EXPECT_NE(verdict<TwitchUserResponse>("not json"), "ok");
}

TEST(HelixReader, ReadsValuesAndKeepsCategoriesAsTheyCame) {
  // The first user is an array one element short, so its last field takes the default; the second
  // is an object with its keys out of declared order.
  auto users = read<TwitchUserResponse>(
      R"({"data":[["1","a","A"],{"login":"b","id":"2","display_name":"B","broadcaster_type":"partner"}]})");
  ASSERT_TRUE(users) << users.error().text;
  // Stops the test here on a wrong count, as the indexing below needs both elements.
  ASSERT_EQ(users->data.size(), 2u);
  EXPECT_EQ(users->data[0].broadcaster_type, "");
  EXPECT_EQ(users->data[1].id, "2");
  EXPECT_EQ(users->data[1].broadcaster_type, "partner");

  // Categories pass through without a record's checks: an object with only an `id` and even a bare
  // 7 survive. The repeated `name` isn't an error either; it keeps its first position and takes
  // the last value, "Chess!".
  auto categories = read<CategoryResponse>(
      R"({"data":[{"name":"Chess","id":"743","box_art_url":"u","name":"Chess!"},{"id":"1"},7],"pagination":{}})");
  ASSERT_TRUE(categories) << categories.error().text;
  EXPECT_EQ(dump(write(categories->data)), R"([{"name":"Chess!","id":"743","box_art_url":"u"},{"id":"1"},7])");
}

TEST(TwitchRecords, WriteThePageResultsInOrder) {
  // An empty `data` list means not live. `started_at` then becomes null, while the other texts are
  // empty strings.
  auto notLive = read<TwitchDivedeResponse>(R"({"data":[]})");
  ASSERT_TRUE(notLive);
  EXPECT_EQ(dump(write(divedeInfoFrom(*notLive))),
            R"({"is_live":false,"viewer_count":0,"title":"","game_name":"","started_at":null})");
  // With two streams in the answer, the first supplies the result. Its keys arrive shuffled and
  // leave in the record's own order.
  auto live = read<TwitchDivedeResponse>(
      R"({"data":[{"game_name":"Chess","viewer_count":12,"started_at":"2026-01-01T10:00:00Z","title":"Hi"},{"viewer_count":1,"title":"","game_name":"","started_at":""}]})");
  ASSERT_TRUE(live);
  EXPECT_EQ(
      dump(write(divedeInfoFrom(*live))),
      R"({"is_live":true,"viewer_count":12,"title":"Hi","game_name":"Chess","started_at":"2026-01-01T10:00:00Z"})");

  // Unset optional members are written as null, not left out, so the page finds the same keys in
  // either state.
  EXPECT_EQ(
      dump(write(TwitchStatus{})),
      R"({"connected":false,"authenticated":false,"user_id":null,"user_name":null,"channel_id":null,"broadcaster_type":null})");
  // An empty `broadcaster_type` stays "" and is distinct from the null above.
  EXPECT_EQ(
      dump(write(TwitchStatus{true, true, "1", "A", "1", ""})),
      R"({"connected":true,"authenticated":true,"user_id":"1","user_name":"A","channel_id":"1","broadcaster_type":""})");
  EXPECT_EQ(dump(write(TwitchBotStatus{})), R"({"connected":false,"user_name":null,"user_id":null})");
  EXPECT_EQ(
      dump(write(TwitchClipResult{false, std::nullopt, std::nullopt, "You must be live on Twitch to create a clip"})),
      R"({"success":false,"clip_id":null,"edit_url":null,"error":"You must be live on Twitch to create a clip"})");
  EXPECT_EQ(dump(write(TwitchClipResult{true, "c", "https://e", std::nullopt})),
            R"({"success":true,"clip_id":"c","edit_url":"https://e","error":null})");
}

TEST(TwitchRecords, ChannelTagsKeepTenOfTwentyFiveCharacters) {
  std::vector<std::string> twelve;
  // Makes t0 to t11; the first ten are kept in order, so the last one left is t9.
  for (int i = 0; i < 12; ++i) twelve.push_back("t" + std::to_string(i));
  auto tags = channelTags(twelve);
  ASSERT_EQ(tags.size(), 10u);
  EXPECT_EQ(tags.back(), "t9");

  std::string thirty(30, 'a');
  // Each "ä" takes two bytes in UTF-8, so `wide` is 25 characters but 50 bytes. It must come back
  // whole, which a limit counted in bytes would not allow.
  std::string wide;
  for (int i = 0; i < 25; ++i) wide += "ä";
  auto cut = channelTags({thirty, wide, wide + "ö", ""});
  EXPECT_EQ(cut[0], std::string(25, 'a'));
  EXPECT_EQ(cut[1], wide);
  // The 26th character is dropped whole, leaving exactly `wide`.
  EXPECT_EQ(cut[2], wide);
  // An empty tag keeps its place in the list.
  EXPECT_EQ(cut[3], "");
}

}  // namespace
