/*
 * Checks how Twitch credentials are read from the session and how a Helix reply reports its
 * status. The first test fills one AppState step by step, so each block builds on what the earlier
 * ones stored. The second sends requests to a fake server whose address is put in an environment
 * variable before the first request.
 */
#include <gtest/gtest.h>

#include "app/state.h"
#include "commands/twitch/api.h"
#include "fakes/twitch/server.h"
#include "support/support.h"

namespace {

using namespace twitch;
using testing_support::run;

TEST(HelixConventions, CredentialsComeFromTheSessionWithEachCallsTexts) {
  state::AppState state;
  auto none = credentials(state.twitch, "Not authenticated with Twitch", "No user ID");
  ASSERT_FALSE(none);
  // The caller's own text comes back as the error, and the token is checked before the user id:
  // here both are missing and the token's text wins.
  EXPECT_EQ(none.error().text, "Not authenticated with Twitch");

  state.twitch.with([](twitch::State& s) { s.access_token = "tok"; });
  auto noId = credentials(state.twitch, "Not authenticated", "No user ID available");
  ASSERT_FALSE(noId);
  EXPECT_EQ(noId.error().text, "No user ID available");
  // A call that needs no broadcaster id still works.
  auto tokenOnly = credentials(state.twitch, "Not authenticated with Twitch", std::nullopt);
  ASSERT_TRUE(tokenOnly);
  EXPECT_EQ(tokenOnly->access_token, "tok");

  state.twitch.with([](twitch::State& s) { s.user_id = "123"; });
  auto both = credentials(state.twitch, "Not authenticated", "No user ID");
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
  const Case cases[] = {{0, true, "200 OK"}, {204, true, "204 No Content"}, {401, false, "401 Unauthorized"},
                        {503, false, "503 Service Unavailable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake.clearAnswers();
    // With forced 0 no answer is queued, so the fake replies 200 OK by itself to the token added
    // above. Clearing first keeps one case's answer out of the next.
    if (c.forced) fake.answer("GET", "/helix/users", c.forced, c.forced == 401 ? R"({"error":"Unauthorized"})" : "");
    auto reply = run(helixRequest("GET", "/helix/users", "tok"));
    // An error status still counts as sent; for 401 and 503 it is success() that turns false.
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

}  // namespace
