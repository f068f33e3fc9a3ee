/*
 * Checks the shared rules of the Helix calls at three levels: the credentials taken from a
 * session, the reply of a single request, and the error text that an exchange makes from a
 * refusal. The first test needs nothing but a session. The other two start a fake service,
 * register the token tok with it and lead the client there through an environment variable, which
 * belongs to the whole process and so is set before the first request and removed after the last.
 */
#include <gtest/gtest.h>

#include "peers/twitch/api.h"
#include "peers/twitch/helix.h"
#include "peers/twitch/state.h"
#include "fakes/twitch/server.h"
#include "support/support.h"

namespace {

using namespace twitch;
using testing_support::LogCapture;
using testing_support::run;

TEST(HelixConventions, CredentialsComeFromTheSessionWithEachCallsTexts) {
  twitch::SharedState session;
  // With token and user id both missing the first text comes back, so the token is looked at
  // first.
  auto none = credentials(session, "Not authenticated with Twitch", "No user ID");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "Not authenticated with Twitch");

  session.with([](twitch::State& s) { s.access_token = "tok"; });
  auto noId = credentials(session, "Not authenticated", "No user ID available");
  ASSERT_FALSE(noId);
  EXPECT_EQ(noId.error().text, "No user ID available");
  // A call that needs no broadcaster id still works.
  auto tokenOnly = credentials(session, "Not authenticated with Twitch", std::nullopt);
  ASSERT_TRUE(tokenOnly);
  EXPECT_EQ(tokenOnly->access_token, "tok");

  session.with([](twitch::State& s) { s.user_id = "123"; });
  auto both = credentials(session, "Not authenticated", "No user ID");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->user_id, "123");
}

TEST(HelixConventions, AnyTwoHundredIsSuccessAndStatusesReadAsCodeAndReason) {
  fakes::TwitchFake fake{std::string(CLIENT_ID)};
  fake.addToken("tok", {"1", "a", "A", ""});
  setenv("CORVULINE_HELIX_URL", fake.baseUrl().c_str(), 1);
  struct Case {
    int forced;
    bool success;
    const char* status;
  };
  const Case cases[] = {{0, true, "200 OK"},
                        {204, true, "204 No Content"},
                        {401, false, "401 Unauthorized"},
                        {503, false, "503 Service Unavailable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake.clearAnswers();
    // A forced value of 0 sets up no answer, so the first case gets what the fake itself says to a
    // token it knows.
    if (c.forced) fake.answer("GET", "/helix/users", c.forced, c.forced == 401 ? R"({"error":"Unauthorized"})" : "");
    auto reply = run(helixRequest("GET", "/helix/users", {"tok", {}, nullptr}));
    // sent is true for a 401 or 503 as well: it tells that an answer arrived, and success tells of
    // what kind it was.
    EXPECT_TRUE(reply.sent);
    EXPECT_EQ(reply.success(), c.success);
    EXPECT_EQ(reply.statusText(), c.status);
    if (c.forced == 401) {
      EXPECT_EQ(reply.body, R"({"error":"Unauthorized"})");
    }
  }
  auto seen = fake.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().authorization, "Bearer tok");
  EXPECT_EQ(seen.back().clientId, CLIENT_ID);
  unsetenv("CORVULINE_HELIX_URL");
}

// A refusal shown on a screen or in the chat says what Twitch said (its `message`), not the
// JSON around it; the log keeps the body as it came.
TEST(HelixConventions, ARefusalSaysTwitchsMessage) {
  fakes::TwitchFake fake{std::string(CLIENT_ID)};
  fake.addToken("tok", {"1", "a", "A", ""});
  setenv("CORVULINE_HELIX_URL", fake.baseUrl().c_str(), 1);
  struct Case {
    std::string body;
    std::string said;
  };
  // Only an object whose message is a non-empty string is shortened to that string. An empty
  // message, the number 7, a list and HTML leave the whole body standing, and an empty body stays
  // empty.
  const Case cases[] = {
      {R"({"error":"Bad Request","status":400,"message":"CREATE_CUSTOM_REWARD_DUPLICATE_REWARD"})",
       "CREATE_CUSTOM_REWARD_DUPLICATE_REWARD"},
      {R"({"error":"Bad Request","status":400,"message":""})", R"({"error":"Bad Request","status":400,"message":""})"},
      {R"({"error":"Bad Request","status":400,"message":7})", R"({"error":"Bad Request","status":400,"message":7})"},
      {R"(["message"])", R"(["message"])"},
      {"<html>Bad Gateway</html>", "<html>Bad Gateway</html>"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(helix::messageOf(c.body), c.said);
    fake.clearAnswers();
    fake.answer("POST", "/helix/channel_points/custom_rewards", 400, c.body);
    LogCapture logs;
    // The first row shows the two templates apart: the caller's text ends in
    // CREATE_CUSTOM_REWARD_DUPLICATE_REWARD, put in for {message}, while the log line ends in the
    // entire JSON, put in for {body}.
    auto answer = run(helix::exchange({"tok", "1", nullptr}, "POST", "/helix/channel_points/custom_rewards", "", "{}",
                                      {.transport = "Failed to create reward: {}",
                                       .refused = "Failed to create reward: {status} - {message}",
                                       .logRefusal = "Failed to create reward: {status} - {body}"}));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, "Failed to create reward: 400 Bad Request - " + c.said);
    EXPECT_TRUE(logs.contains("Failed to create reward: 400 Bad Request - " + c.body));
  }
  unsetenv("CORVULINE_HELIX_URL");
}

}  // namespace
