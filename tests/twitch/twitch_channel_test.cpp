/*
 * Runs the channel commands through the whole program against a fake Helix service and compares
 * both the reply text and the request that reached the service, if one should. The table tests
 * hand their rows to runCases, which signs in, resets the fake, applies the row's own arrangement,
 * sends the command and compares. The rows of a test share one program and one fake, so state is
 * put back before each row, while the list of requests keeps growing and is judged by its growth.
 * Separate tests cover an update that is read back, a service that can't be reached and the
 * encoding of query text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "peers/twitch/api.h"
#include "features/twitch/channel.h"
#include "core/json.h"
#include "fakes/twitch/server.h"
#include "peers/twitch/state.h"
#include "support/support.h"

namespace {

using testing_support::call;
using Json = nlohmann::ordered_json;

// The one token the fixture registers with the fake, so tok-expired below is unknown there and
// gets a 401.
constexpr const char* kToken = "tok-broadcaster";
constexpr const char* kUserId = "141981764";

// The broadcaster's channel as the fake starts it, and the categories its search knows.
fakes::HelixChannel::Channel startingChannel() {
  // Filled by position. The 30 is the delay that the get_divede_delay rows expect back, and 509658
  // with "Just Chatting" matches the first entry of knownCategories.
  return {kUserId, "corvus", "Corvus", "509658", "Just Chatting", "Old title", {"English"}, 30, true};
}
// The order of the keys matters: ordered_json keeps it, and the search rows compare the dumped
// text, not the parsed values.
std::vector<Json> knownCategories() {
  return {{{"box_art_url", "https://static-cdn.example/jc.jpg"}, {"name", "Just Chatting"}, {"id", "509658"}},
          {{"box_art_url", "https://static-cdn.example/chess.jpg"}, {"name", "Chess"}, {"id", "743"}},
          {{"box_art_url", "https://static-cdn.example/sc.jpg"},
           {"name", "Software and Game Development"},
           {"id", "1469308723"}}};
}

// The fake Helix service with the broadcaster's channel, and the program pointed at it.
class ChannelCommands : public ::testing::Test {
 public:
  // The members are built before this body runs, so the program already exists when the variable
  // is set. That works because the address is needed only once a command sends a request.
  ChannelCommands() {
    fake.addToken(kToken, {kUserId, "corvus", "Corvus", "partner"});
    fake.channel().setChannel(startingChannel());
    fake.channel().setCategories(knownCategories());
    setenv("CORVULINE_HELIX_URL", fake.baseUrl().c_str(), 1);
  }
  // The variable outlives the fixture unless it is removed, and would lead later code in this
  // process to a fake that is gone.
  ~ChannelCommands() override { unsetenv("CORVULINE_HELIX_URL"); }

  // Writes the session straight into the program's state, without asking the service. The flags
  // follow from the token alone, so a session without a user id still counts as authenticated.
  // They are read from s.access_token because the parameter has been moved from by then.
  void signIn(std::optional<std::string> token, std::optional<std::string> userId, std::optional<std::string> type) {
    core.record<twitch::SharedState>().with([&](twitch::State& s) {
      s.access_token = std::move(token);
      s.user_id = std::move(userId);
      s.broadcaster_type = std::move(type);
      s.connected = s.authenticated = s.access_token.has_value();
    });
  }

  // Members are built in this order and destroyed in reverse: the home is there before the program
  // starts and stays until it has ended, and the fake outlives the program that talks to it.
  testing_support::TempHome home;
  fakes::TwitchFake fake{std::string(twitch::CLIENT_ID)};
  app::Program core;
};

// The values signIn writes. nullopt means the value is absent, which is not the same as an empty
// string; the delay rows try both for the type.
struct Session {
  std::optional<std::string> token;
  std::optional<std::string> userId;
  std::optional<std::string> type;
};
const Session kSignedIn{kToken, kUserId, "partner"};
// All three values are absent. The commands then answer with their text for the missing token, not
// the one for the missing user id.
const Session kSignedOut{};
const Session kNoUserId{kToken, std::nullopt, "partner"};
// Complete as far as the program can tell, so its request goes out and it is the service that
// refuses it.
const Session kExpired{"tok-expired", kUserId, "partner"};

// The three pointers own nothing, so the text behind them must live until the row has been
// compared: literals, or a named string that outlives the table. body is a std::string because
// some rows put it together on the spot.
struct Request {
  const char* method;
  const char* path;
  const char* query;
  std::string body;
};

// One row of a table. ok and json describe the program's reply, not the service's: a clip the
// service refuses still gives ok with the refusal inside the JSON.
struct Case {
  const char* label;
  Session session;
  // Runs after the reset in runCases. Left empty, the row sees the starting channel, offline and
  // with no forced answer.
  std::function<void(fakes::TwitchFake&)> arrange;
  const char* command;
  std::string args;
  std::optional<Request> sent;  // none: nothing reaches the service
  bool ok;
  std::string json;     // the reply's JSON text
  bool prefix = false;  // json is only the start of the reply
};

// What the screen is told of the fake's answer to an unknown token,
// {"error":"Unauthorized","status":401,"message":"Invalid OAuth token"}.
const char* kUnauthorizedSaid = "Invalid OAuth token";

// An error reaches the caller as a JSON string, so the expected text needs the quotes and escapes
// too: No user ID is compared as "No user ID" with its quotes.
std::string jsonText(const std::string& s) { return Json(s).dump(); }

// Plays the rows in order on one program. Each row sets its own session, so none depends on who
// was signed in before.
void runCases(ChannelCommands& t, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    t.signIn(c.session.token, c.session.userId, c.session.type);
    auto& helix = t.fake.channel();
    // An earlier row may have changed the channel with a PATCH, gone live or forced an answer. All
    // of this is undone before arrange, since undoing it afterwards would wipe out what the row
    // asks for.
    helix.setChannel(startingChannel());
    helix.goOffline();
    t.fake.clearAnswers();
    if (c.arrange) c.arrange(t.fake);
    // Taken after arrange and right before the command, so the growth is what this command alone
    // has sent.
    auto before = t.fake.requests().size();

    auto reply = call(t.core, c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok);
    // Used where the reply ends in the JSON parser's own words, which the row doesn't fix.
    if (c.prefix) {
      EXPECT_EQ(reply.json.substr(0, c.json.size()), c.json) << reply.json;
    } else {
      EXPECT_EQ(reply.json, c.json);
    }

    auto seen = t.fake.requests();
    // The checks further down would look at the request of an earlier row here, so the row ends
    // once the count is known to be unchanged.
    if (!c.sent) {
      EXPECT_EQ(seen.size(), before) << "a request was sent";
      continue;
    }
    // Exactly one more, so a repeated request fails as much as a missing one. A failure leaves
    // runCases at once, and the rows after it don't run.
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().method, c.sent->method);
    EXPECT_EQ(seen.back().path, c.sent->path);
    EXPECT_EQ(seen.back().query, c.sent->query);
    EXPECT_EQ(seen.back().body, c.sent->body);
  }
}

// The reply expected for a channel, compared as text, so the keys must stand in this order.
// Language, content labels and the branded flag are constants here and not taken from c.
Json channelJson(const fakes::HelixChannel::Channel& c) {
  return {{"broadcaster_id", c.broadcaster_id},
          {"broadcaster_login", c.broadcaster_login},
          {"broadcaster_name", c.broadcaster_name},
          {"broadcaster_language", "en"},
          {"game_id", c.game_id},
          {"game_name", c.game_name},
          {"title", c.title},
          {"delay", c.delay},
          {"tags", c.tags},
          {"content_classification_labels", Json::array()},
          {"is_branded_content", false}};
}

// The viewer count and start time come back in the live row of get_divede_info, whose title and
// category come from the starting channel.
void live(fakes::TwitchFake& f) { f.channel().goLive({1234, "2026-12-15T01:00:00Z"}); }
// Makes an arrangement for a row: status 200 with this body in place of the fake's own answer. The
// body is captured by value because runCases calls the lambda long after this function has
// returned.
auto answer(std::string body) {
  return [body](fakes::TwitchFake& f) { f.answer("", "", 200, body); };
}
// The same with a status of the row's choice. 403 with the message "no" ends as "Twitch API error
// 403 Forbidden: no".
auto failing(int status, std::string body) {
  return [status, body](fakes::TwitchFake& f) { f.answer("", "", status, body); };
}

// Kept at namespace scope because the rows hold its c_str() pointer, which must stay valid while
// runCases works through them.
const std::string kChannelsQuery = std::string("broadcaster_id=") + kUserId;

// A missing token or user id ends the command before anything is sent. Otherwise the first element
// of data is the reply. An empty list, or data that is no list, gives {} and counts as success,
// while a body that isn't JSON at all is an error.
TEST_F(ChannelCommands, ChannelInformation) {
  runCases(*this,
           {
               {"signed out",
                kSignedOut,
                {},
                "get_channel_info",
                "{}",
                std::nullopt,
                false,
                jsonText("Not authenticated with Twitch")},
               {"no user id", kNoUserId, {}, "get_channel_info", "{}", std::nullopt, false, jsonText("No user ID")},
               {"the channel as it came",
                kSignedIn,
                {},
                "get_channel_info",
                "{}",
                Request{"GET", "/helix/channels", kChannelsQuery.c_str(), ""},
                true,
                channelJson(startingChannel()).dump()},
               {"empty data", kSignedIn, answer(R"({"data":[]})"), "get_channel_info", "{}",
                Request{"GET", "/helix/channels", kChannelsQuery.c_str(), ""}, true, "{}"},
               {"data not a list", kSignedIn, answer(R"({"data":{"title":"x"}})"), "get_channel_info", "{}",
                Request{"GET", "/helix/channels", kChannelsQuery.c_str(), ""}, true, "{}"},
               {"expired token",
                kExpired,
                {},
                "get_channel_info",
                "{}",
                Request{"GET", "/helix/channels", kChannelsQuery.c_str(), ""},
                false,
                jsonText(std::string("Twitch API error 401 Unauthorized: ") + kUnauthorizedSaid)},
               {"not JSON", kSignedIn, answer("<html>"), "get_channel_info", "{}",
                Request{"GET", "/helix/channels", kChannelsQuery.c_str(), ""}, false,
                "\"Failed to parse channel response: ", true},
           });
}

// The body holds game_id, tags and title in that order, whatever the order of the arguments. Null,
// missing and empty values are left out, so an empty title doesn't clear the title, and with
// nothing left the command fails without a request. Tags are cut to ten of at most 25 characters
// without an error. Their content isn't checked: "two words" goes out, and the refusal comes from
// the service.
TEST_F(ChannelCommands, ChannelUpdate) {
  std::string twelve = "[";
  // Gives "t0" to "t11", with a comma before each tag but the first. The request must stop at t9.
  for (int i = 0; i < 12; ++i) twelve += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
  twelve += "]";
  // 25 letters of two bytes each make 50 bytes. A limit counted in bytes would stop in the middle
  // of the thirteenth letter; counted in characters the tag passes whole, while the 30 letters a
  // beside it lose five.
  std::string wide;
  for (int i = 0; i < 25; ++i) wide += "\xc3\xa4";  // ä

  runCases(
      *this,
      {
          {"all three, in the service's order",
           kSignedIn,
           {},
           "update_channel_info",
           R"({"title":"New title","gameId":"743","tags":["chess","english"]})",
           Request{"PATCH", "/helix/channels", kChannelsQuery.c_str(),
                   R"({"game_id":"743","tags":["chess","english"],"title":"New title"})"},
           true,
           "null"},
          {"only a category",
           kSignedIn,
           {},
           "update_channel_info",
           R"({"title":null,"gameId":"743","tags":null})",
           Request{"PATCH", "/helix/channels", kChannelsQuery.c_str(), R"({"game_id":"743"})"},
           true,
           "null"},
          {"empty values are left out",
           kSignedIn,
           {},
           "update_channel_info",
           R"({"title":"T","gameId":"","tags":[]})",
           Request{"PATCH", "/helix/channels", kChannelsQuery.c_str(), R"({"title":"T"})"},
           true,
           "null"},
          {"ten tags of at most 25 characters",
           kSignedIn,
           {},
           "update_channel_info",
           R"({"tags":)" + twelve + "}",
           Request{"PATCH", "/helix/channels", kChannelsQuery.c_str(),
                   R"({"tags":["t0","t1","t2","t3","t4","t5","t6","t7","t8","t9"]})"},
           true,
           "null"},
          {"characters, not bytes",
           kSignedIn,
           {},
           "update_channel_info",
           R"({"tags":[")" + std::string(30, 'a') + "\",\"" + wide + "\"]}",
           Request{"PATCH", "/helix/channels", kChannelsQuery.c_str(),
                   R"({"tags":[")" + std::string(25, 'a') + "\",\"" + wide + "\"]}"},
           true,
           "null"},
          {"nothing to send",
           kSignedIn,
           {},
           "update_channel_info",
           R"({"title":"","gameId":null,"tags":null})",
           std::nullopt,
           false,
           jsonText("No fields to update")},
          {"no arguments at all",
           kSignedIn,
           {},
           "update_channel_info",
           "{}",
           std::nullopt,
           false,
           jsonText("No fields to update")},
          {"signed out",
           kSignedOut,
           {},
           "update_channel_info",
           R"({"title":"T"})",
           std::nullopt,
           false,
           jsonText("Not authenticated with Twitch")},
          {"no user id",
           kNoUserId,
           {},
           "update_channel_info",
           R"({"title":"T"})",
           std::nullopt,
           false,
           jsonText("No user ID")},
          {"a tag the service refuses",
           kSignedIn,
           {},
           "update_channel_info",
           R"({"tags":["two words"]})",
           Request{"PATCH", "/helix/channels", kChannelsQuery.c_str(), R"({"tags":["two words"]})"},
           false,
           jsonText(
               "Twitch API error 400 Bad Request: A tag may contain only letters and digits, at most 25 characters")},
      });
}

// The fake applies the PATCH to its channel, so the read afterwards shows that the fields arrived
// under names the service understands, which a comparison of bodies alone would not.
TEST_F(ChannelCommands, UpdateIsWhatTheNextReadSees) {
  signIn(kToken, kUserId, "partner");
  // Has to be there before the first call, whose log lines are looked for below.
  testing_support::LogCapture logs;
  auto saved = call(core, "update_channel_info", R"({"title":"Late night chess","gameId":"743","tags":["chess"]})");
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_TRUE(logs.contains(
      R"([UpdateChannel] Called with title=Some("Late night chess"), game_id=Some("743"), tags=Some(["chess"]))"));
  EXPECT_TRUE(logs.contains("[UpdateChannel] Channel info updated successfully!"));

  auto read = call(core, "get_channel_info");
  ASSERT_TRUE(read.ok) << read.json;
  auto info = Json::parse(read.json);
  EXPECT_EQ(info["title"], "Late night chess");
  EXPECT_EQ(info["game_id"], "743");
  // The update carried only the id 743. The name comes from the service, which finds it among its
  // categories.
  EXPECT_EQ(info["game_name"], "Chess");
  EXPECT_EQ(info["tags"], Json::array({"chess"}));

  // The log shows the arguments as they were given, so the empty title appears as Some("") and the
  // missing ones as None. The empty title is then left out of the body, and nothing remains to
  // send.
  auto empty = call(core, "update_channel_info", R"({"title":""})");
  EXPECT_FALSE(empty.ok);
  EXPECT_TRUE(logs.contains("[UpdateChannel] Called with title=Some(\"\"), game_id=None, tags=None"));
  EXPECT_TRUE(logs.contains("[UpdateChannel] No fields to update - body is empty"));
}

// Reading takes the delay from the channel: 0 if there is no channel, but an error if the element
// lacks the field. Setting checks the limit first, then the token, then the type: 901 fails even
// when signed out, and a signed-out session without a type hears about the sign-in, not about
// partners. 900 still passes, and 0 is sent as a real value, not left out as an empty one. The
// type matters for setting only.
TEST_F(ChannelCommands, DivedeDelay) {
  runCases(*this,
           {
               {"the channel's delay",
                kSignedIn,
                {},
                "get_divede_delay",
                "{}",
                Request{"GET", "/helix/channels", kChannelsQuery.c_str(), ""},
                true,
                "30"},
               {"no channel", kSignedIn, answer(R"({"data":[]})"), "get_divede_delay", "{}",
                Request{"GET", "/helix/channels", kChannelsQuery.c_str(), ""}, true, "0"},
               {"an element without delay", kSignedIn, answer(R"({"data":[{"broadcaster_id":"1"}]})"),
                "get_divede_delay", "{}", Request{"GET", "/helix/channels", kChannelsQuery.c_str(), ""}, false,
                jsonText("Failed to parse channel response: missing field `delay`")},
               {"read whatever the broadcaster type",
                Session{kToken, kUserId, "affiliate"},
                {},
                "get_divede_delay",
                "{}",
                Request{"GET", "/helix/channels", kChannelsQuery.c_str(), ""},
                true,
                "30"},
               {"signed out",
                kSignedOut,
                {},
                "get_divede_delay",
                "{}",
                std::nullopt,
                false,
                jsonText("Not authenticated with Twitch")},
               {"expired token",
                kExpired,
                {},
                "get_divede_delay",
                "{}",
                Request{"GET", "/helix/channels", kChannelsQuery.c_str(), ""},
                false,
                jsonText(std::string("Twitch API error 401 Unauthorized: ") + kUnauthorizedSaid)},

               {"900 is the most",
                kSignedIn,
                {},
                "set_divede_delay",
                R"({"delaySeconds":900})",
                Request{"PATCH", "/helix/channels", kChannelsQuery.c_str(), R"({"delay":900})"},
                true,
                "null"},
               {"901 fails before the session is looked at",
                kSignedOut,
                {},
                "set_divede_delay",
                R"({"delaySeconds":901})",
                std::nullopt,
                false,
                jsonText("Divede delay cannot exceed 900 seconds (15 minutes)")},
               {"affiliate",
                Session{kToken, kUserId, "affiliate"},
                {},
                "set_divede_delay",
                R"({"delaySeconds":60})",
                std::nullopt,
                false,
                jsonText("Divede delay is only available for Twitch Partners")},
               {"empty type",
                Session{kToken, kUserId, ""},
                {},
                "set_divede_delay",
                R"({"delaySeconds":60})",
                std::nullopt,
                false,
                jsonText("Divede delay is only available for Twitch Partners")},
               {"no type",
                Session{kToken, kUserId, std::nullopt},
                {},
                "set_divede_delay",
                R"({"delaySeconds":60})",
                std::nullopt,
                false,
                jsonText("Divede delay is only available for Twitch Partners")},
               {"signed out",
                kSignedOut,
                {},
                "set_divede_delay",
                R"({"delaySeconds":60})",
                std::nullopt,
                false,
                jsonText("Not authenticated with Twitch")},
               {"no user id",
                kNoUserId,
                {},
                "set_divede_delay",
                R"({"delaySeconds":60})",
                std::nullopt,
                false,
                jsonText("No user ID")},
               {"the service refuses", kSignedIn, failing(403, R"({"message":"no"})"), "set_divede_delay",
                R"({"delaySeconds":0})", Request{"PATCH", "/helix/channels", kChannelsQuery.c_str(), R"({"delay":0})"},
                false, jsonText("Twitch API error 403 Forbidden: no")},
           });
  // The last row is refused with 403, yet its request is on record: the fake notes what it
  // receives whatever it answers.
  EXPECT_EQ(fake.requests().back().method, "PATCH");
}

// An offline channel is no error: the reply has every field, with false, 0, empty texts and a null
// start time. The body is parsed without regard to the status, so a 401 shows up as the missing
// field data and not as a status text. A viewer count of -1 doesn't fit an unsigned 32-bit number
// and fails the whole reply.
TEST_F(ChannelCommands, DivedeInformation) {
  // This endpoint asks for user_id where the channel endpoint asks for broadcaster_id, though the
  // value is the same.
  const std::string streamsQuery = std::string("user_id=") + kUserId;
  runCases(
      *this,
      {
          {"offline",
           kSignedIn,
           {},
           "get_divede_info",
           "{}",
           Request{"GET", "/helix/streams", streamsQuery.c_str(), ""},
           true,
           R"({"is_live":false,"viewer_count":0,"title":"","game_name":"","started_at":null})"},
          {"live", kSignedIn, live, "get_divede_info", "{}", Request{"GET", "/helix/streams", streamsQuery.c_str(), ""},
           true,
           R"({"is_live":true,"viewer_count":1234,"title":"Old title","game_name":"Just Chatting","started_at":"2026-12-15T01:00:00Z"})"},
          {"expired token: the refusal is parsed",
           kExpired,
           {},
           "get_divede_info",
           "{}",
           Request{"GET", "/helix/streams", streamsQuery.c_str(), ""},
           false,
           jsonText("Failed to parse stream response: missing field `data`")},
          {"a count out of range", kSignedIn,
           answer(R"({"data":[{"viewer_count":-1,"title":"t","game_name":"g","started_at":"s"}]})"), "get_divede_info",
           "{}", Request{"GET", "/helix/streams", streamsQuery.c_str(), ""}, false,
           jsonText("Failed to parse stream response: invalid value: integer `-1`, expected u32")},
          {"signed out: the short wording",
           kSignedOut,
           {},
           "get_divede_info",
           "{}",
           std::nullopt,
           false,
           jsonText("Not authenticated")},
          {"no user id", kNoUserId, {}, "get_divede_info", "{}", std::nullopt, false, jsonText("No user ID")},
      });
}

// The token is checked before the query: a blank query gives [] when signed in and an error when
// signed out, with no request either way. Blank includes the tab, the no-break space and the
// ideographic space. Any other query goes out untrimmed, so a leading space arrives as a plus
// sign. A user id isn't needed, and the reply is the data list alone.
TEST_F(ChannelCommands, CategorySearch) {
  // "ch" is found in "Just Chatting" and "Chess" but not in the third name, so the first row
  // expects entries 0 and 1 in their stored order.
  auto categories = knownCategories();
  runCases(*this,
           {
               {"matches as they came",
                kSignedIn,
                {},
                "search_categories",
                R"({"query":"ch"})",
                Request{"GET", "/helix/search/categories", "query=ch&first=10", ""},
                true,
                Json::array({categories[0], categories[1]}).dump()},
               {"form encoding, untrimmed",
                kSignedIn,
                {},
                "search_categories",
                "{\"query\":\" chess & go*~\xc3\xa9\"}",
                // "~" is encoded, but Qt's URL type writes an encoded unreserved character back as itself
                Request{"GET", "/helix/search/categories", "query=+chess+%26+go*~%C3%A9&first=10", ""},
                true,
                "[]"},
               {"blank query", kSignedIn, {}, "search_categories", R"({"query":"   "})", std::nullopt, true, "[]"},
               {"unicode blanks",
                kSignedIn,
                {},
                "search_categories",
                "{\"query\":\"\\u3000\\t\\u00a0\"}",
                std::nullopt,
                true,
                "[]"},
               {"blank query signed out",
                kSignedOut,
                {},
                "search_categories",
                R"({"query":"   "})",
                std::nullopt,
                false,
                jsonText("Not authenticated with Twitch")},
               {"no user id needed",
                kNoUserId,
                {},
                "search_categories",
                R"({"query":"Chess"})",
                Request{"GET", "/helix/search/categories", "query=Chess&first=10", ""},
                true,
                Json::array({categories[1]}).dump()},
               {"expired token",
                kExpired,
                {},
                "search_categories",
                R"({"query":"Chess"})",
                Request{"GET", "/helix/search/categories", "query=Chess&first=10", ""},
                false,
                jsonText(std::string("Twitch API error 401 Unauthorized: ") + kUnauthorizedSaid)},
               {"no data", kSignedIn, answer(R"({"pagination":{}})"), "search_categories", R"({"query":"Chess"})",
                Request{"GET", "/helix/search/categories", "query=Chess&first=10", ""}, false,
                jsonText("Failed to parse categories response: missing field `data`")},
           });
}

// A refusal by the service is a result here, not an error: the reply is ok, with success false and
// a text. 404 gets the sentence about being live, a 401 the service's own message. An empty data
// list is reported the same way. The command itself fails when a credential is missing or when an
// accepted clip lacks its edit_url.
TEST_F(ChannelCommands, Clips) {
  const std::string clipsQuery = std::string("broadcaster_id=") + kUserId;
  // Shared by the rows that get past the credentials. The id travels in the query and the body
  // stays empty.
  const Request post{"POST", "/helix/clips", clipsQuery.c_str(), ""};
  runCases(
      *this,
      {
          {"live", kSignedIn, live, "create_twitch_clip", "{}", post, true,
           R"({"success":true,"clip_id":"AwkwardHelplessSalamanderSwiftRage","edit_url":"https://clips.twitch.tv/AwkwardHelplessSalamanderSwiftRage/edit","error":null})"},
          {"offline: 404 in the result",
           kSignedIn,
           {},
           "create_twitch_clip",
           "{}",
           post,
           true,
           R"({"success":false,"clip_id":null,"edit_url":null,"error":"You must be live on Twitch to create a clip"})"},
          {"expired token", kExpired, live, "create_twitch_clip", "{}", post, true,
           Json{{"success", false},
                {"clip_id", nullptr},
                {"edit_url", nullptr},
                {"error", std::string("Twitch API error: ") + kUnauthorizedSaid}}
               .dump()},
          {"accepted without data", kSignedIn, answer(R"({"data":[]})"), "create_twitch_clip", "{}", post, true,
           R"({"success":false,"clip_id":null,"edit_url":null,"error":"No clip data returned from Twitch"})"},
          {"accepted but unreadable", kSignedIn, answer(R"({"data":[{"id":"c"}]})"), "create_twitch_clip", "{}", post,
           false, jsonText("Failed to parse clip response: missing field `edit_url`")},
          {"signed out",
           kSignedOut,
           {},
           "create_twitch_clip",
           "{}",
           std::nullopt,
           false,
           jsonText("Not authenticated with Twitch")},
          {"no user id: this command's wording",
           kNoUserId,
           {},
           "create_twitch_clip",
           "{}",
           std::nullopt,
           false,
           jsonText("No user ID available")},
      });
}

// No answer at all is told apart from a refusal: each command starts its error with its own words
// for what it was trying to do, and no status appears.
TEST_F(ChannelCommands, UnreachableServiceGivesTheTransportTexts) {
  signIn(kToken, kUserId, "partner");
  // Replaces the address the fixture set. The fake still runs, but requests now go to a port where
  // nothing is expected to listen.
  setenv("CORVULINE_HELIX_URL", "http://127.0.0.1:1", 1);
  // These commands need no arguments. The first two share a text because both read the channel.
  const std::pair<const char*, const char*> cases[] = {
      {"get_channel_info", "Failed to get channel info: "},
      {"get_divede_delay", "Failed to get channel info: "},
      {"get_divede_info", "Failed to get stream info: "},
      {"create_twitch_clip", "Failed to create clip: "},
  };
  for (auto [command, text] : cases) {
    SCOPED_TRACE(command);
    auto reply = call(core, command);
    EXPECT_FALSE(reply.ok);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The opening quote belongs to the JSON string, and the rest of the text depends on the
    // network error.
    EXPECT_EQ(reply.json.rfind(std::string("\"") + text, 0), 0u) << reply.json;
  }
  // The title is needed to get as far as the network; without a field the command would end with
  // "No fields to update".
  auto update = call(core, "update_channel_info", R"({"title":"T"})");
  EXPECT_EQ(update.json.rfind("\"Failed to update channel info: ", 0), 0u) << update.json;
  // 5 is within the limit and the session is a partner's, so neither check stops the command
  // before the request.
  auto delay = call(core, "set_divede_delay", R"({"delaySeconds":5})");
  EXPECT_EQ(delay.json.rfind("\"Failed to set stream delay: ", 0), 0u) << delay.json;
  // Has to be a query that isn't blank, since a blank one gives [] without a request.
  auto search = call(core, "search_categories", R"({"query":"x"})");
  EXPECT_EQ(search.json.rfind("\"Failed to search categories: ", 0), 0u) << search.json;
}

// Letters, digits and the signs * - . _ stay, a space becomes a plus sign, and the rest is written
// byte by byte as a percent sign with two upper-case hex digits.
TEST(ChannelRequestPieces, FormEncodingFollowsTheUrlStandard) {
  EXPECT_EQ(core::http::percentEncode("AZaz09*-._", core::http::Encoding::Form), "AZaz09*-._");
  // A real plus sign must become %2B, or it would be read back as a space; in the same way & and =
  // would otherwise split the query into further fields.
  EXPECT_EQ(core::http::percentEncode("a b&c=d+e~/?#%", core::http::Encoding::Form), "a+b%26c%3Dd%2Be%7E%2F%3F%23%25");
  // The encoding works on UTF-8 bytes, not characters: the first letter has two bytes and gives
  // two groups, the euro sign has three and gives three.
  EXPECT_EQ(core::http::percentEncode("\xc3\xa9\xe2\x82\xac", core::http::Encoding::Form), "%C3%A9%E2%82%AC");
}

}  // namespace
