/*
 * Runs the sign-in listener on real loopback ports and checks the addresses that send the browser
 * to Twitch. A listener test opens a listener with a state, puts a waiting sign-in with the same
 * state into the shared OAUTH_SENDER slot, starts the listener, sends requests with the curl
 * program and reads the outcome from a one-shot receiver. The slot is filled before start(), so a
 * completing request finds its receiver. Ports held by another process can make these tests fail.
 */
#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrent>

#include <cstdio>

#include "commands/twitch/oauth.h"
#include "commands/twitch/session.h"
#include "support/support.h"

namespace {

using namespace twitch;
using testing_support::LogCapture;
using testing_support::run;

// What `curl -i` prints for one request: the answer's bytes as they came.
QCoro::Task<std::string> curl(std::string host, std::uint16_t port, std::string path) {
  // -s drops the progress output and -i keeps the status line and headers, so comparisons cover
  // the whole answer. A hung request ends after 10 seconds and shows as a mismatch. The single
  // quotes keep & and ? from the shell, so a path must not contain a single quote.
  auto command = fmt::format("curl -si --max-time 10 'http://{}:{}{}'", host, port, path);
  // The future is made before the co_await: g++ 12 frees a lambda temporary inside one twice.
  auto fetch = [command] {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  };
  // popen and fread block, so they run on a pool thread; the awaiting thread stays free to run its
  // event loop meanwhile.
  QFuture<std::string> future = QtConcurrent::run(fetch);
  co_return co_await future;
}
std::string get(std::uint16_t port, std::string path) { return run(curl("127.0.0.1", port, std::move(path))); }

// Puts a waiting sign-in with `state` into the hand-over slot.
core::OneShot<OAuthOutcome>::Receiver waitingSignIn(std::string state) {
  auto [tx, rx] = core::OneShot<OAuthOutcome>::make();
  // The values go in as parameters, which a coroutine copies into its own frame, so they do not
  // depend on the lambda object. The assignment replaces any sign-in the slot still held.
  run([](std::string state, std::shared_ptr<OAuthSender> tx) -> QCoro::Task<> {
    auto slot = co_await OAUTH_SENDER().lock();
    *slot = PendingSignIn{std::move(state), std::move(tx)};
  }(std::move(state), std::move(tx)));
  return rx;
}

std::optional<OAuthOutcome> received(core::OneShot<OAuthOutcome>::Receiver rx) {
  // The outer optional tells whether an outcome arrived at all; inside it is either the token or
  // the error of a refusal. Hence the double dereference in the tests.
  return run([](core::OneShot<OAuthOutcome>::Receiver rx) -> QCoro::Task<std::optional<OAuthOutcome>> {
    co_return co_await rx;
  }(std::move(rx)));
}

bool portFree(std::uint16_t port) {
  // The probe gives the port back when it goes out of scope, so asking does not occupy it.
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, port);
}

TEST(SignInListener, AnswersByteForByteAndHandsOverOnlyAMatchingState) {
  LogCapture logs;
  auto listener = RedirectListener::open("s3cr3t");
  ASSERT_TRUE(listener) << listener.error().text;
  auto port = (*listener)->port();
  auto rx = waitingSignIn("s3cr3t");
  (*listener)->start();

  // Only the redirect gets the page; whatever comes first is turned away and the wait goes on.
  EXPECT_EQ(get(port, "/x.png"), kRefusal);
  EXPECT_EQ(get(port, "/"), kRefusal);
  EXPECT_EQ(get(port, "/auth/callback"), pageAnswer());
  // Even an error with the matching state does not end the wait when it comes to /auth/callback:
  // the page is served, and the /complete request further down still delivers its token.
  EXPECT_EQ(get(port, "/auth/callback?error=access_denied&state=s3cr3t"), pageAnswer());
  EXPECT_EQ(get(port, "/favicon.ico"), kRefusal);
  // Three near misses: no state, a last character that differs at equal length, and the right
  // state with one character more, which a prefix comparison would let through.
  EXPECT_EQ(get(port, "/complete?token=forged"), kRefusal);
  EXPECT_EQ(get(port, "/complete?token=forged&state=s3cr3u"), kRefusal);
  EXPECT_EQ(get(port, "/complete?token=forged&state=s3cr3tt"), kRefusal);
  // The IPv6 side is optional, so this request is made only if the listener has it. An empty state
  // is refused like a missing one.
  if ((*listener)->listeningOnIPv6()) {
    EXPECT_EQ(run(curl("[::1]", port, "/complete?token=forged&state=")), kRefusal);
  }
  // %2B is decoded to a plus sign, so a%2Bb arrives as the three characters a+b, and the extra x=1
  // is ignored.
  EXPECT_EQ(get(port, "/complete?token=a%2Bb&state=s3cr3t&x=1"), kCompletionAnswer);

  auto got = received(std::move(rx));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, "a+b");
  // Done: the port is free again even before the listener goes.
  EXPECT_TRUE(portFree(port));
  EXPECT_TRUE(logs.contains("Extracted token (length: 3)"));
  EXPECT_TRUE(logs.contains("Token sent to OAuth handler successfully"));
  EXPECT_TRUE(logs.contains("Received OAuth redirect request: GET /auth/callback"));
  // The log may give the token's length but not its text, neither decoded nor as it stood in the
  // request.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("a+b"), std::string::npos) << line;
    EXPECT_EQ(line.find("a%2Bb"), std::string::npos) << line;
  }
}

TEST(SignInListener, HandsOverEmptyTokensAndRefusals) {
  struct Case {
    const char* path;
    // A value, even an empty one, means a token is expected; nullopt means the refusal text is
    // compared instead.
    std::optional<std::string> token;
    const char* refusal;
  };
  // The error description, with %20 decoded, is preferred over the error code; without a
  // description the code itself becomes the text.
  const Case cases[] = {
      {"/complete?token=&state=st", "", nullptr},
      {"/complete?error=access_denied&error_description=The%20user%20denied%20you%20access&state=st", std::nullopt,
       "The user denied you access"},
      {"/complete?error=access_denied&state=st", std::nullopt, "access_denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case opens its own listener, because a completed sign-in closes the port.
    auto listener = RedirectListener::open("st");
    ASSERT_TRUE(listener);
    auto rx = waitingSignIn("st");
    (*listener)->start();
    get((*listener)->port(), "/auth/callback");
    EXPECT_EQ(get((*listener)->port(), c.path), kCompletionAnswer);
    auto got = received(std::move(rx));
    ASSERT_TRUE(got);
    if (c.token) {
      ASSERT_TRUE(*got);
      EXPECT_EQ(**got, *c.token);
    } else {
      ASSERT_FALSE(*got);
      EXPECT_EQ(got->error().text, c.refusal);
    }
  }
}

TEST(SignInListener, TakesTheFirstFreePortAndFreesItWhenGone) {
  // This socket holds the first port until the test ends, which is why the loop below skips that
  // port: a second listen on it would fail.
  QTcpServer first;
  ASSERT_TRUE(first.listen(QHostAddress::LocalHost, kRedirectPorts[0]));
  {
    auto listener = RedirectListener::open("s");
    ASSERT_TRUE(listener);
    EXPECT_EQ((*listener)->port(), kRedirectPorts[1]);
    EXPECT_NE(authorizeUrl((*listener)->port(), kBroadcasterScopes, "s").find("http%3A%2F%2Flocalhost%3A17850%2Fauth%2Fcallback"),
              std::string::npos);
  }
  // The listener was not started here; destroying it is enough to free the port.
  EXPECT_TRUE(portFree(kRedirectPorts[1]));

  std::vector<std::unique_ptr<QTcpServer>> busy;
  for (auto port : kRedirectPorts) {
    if (port == kRedirectPorts[0]) continue;
    busy.push_back(std::make_unique<QTcpServer>());
    ASSERT_TRUE(busy.back()->listen(QHostAddress::LocalHost, port));
  }
  std::uint16_t chosen = 0;
  {
    auto listener = RedirectListener::open("s");
    ASSERT_TRUE(listener);
    chosen = (*listener)->port();
    // With all the listed ports taken, open() still succeeds on a port outside the list.
    EXPECT_NE(chosen, 0);
    EXPECT_EQ(std::find(kRedirectPorts.begin(), kRedirectPorts.end(), chosen), kRedirectPorts.end());
  }
  EXPECT_TRUE(portFree(chosen));
}

TEST(SignInAddress, CarriesClientPortScopesAndState) {
  EXPECT_EQ(encodedRedirect(17850), "http%3A%2F%2Flocalhost%3A17850%2Fauth%2Fcallback");
  setenv("CORVULINE_TWITCH_ID_URL", "https://id.example", 1);
  // The redirect address is fully percent-encoded, while the scopes keep their colons and have %20
  // between them.
  EXPECT_EQ(authorizeUrl(17849, kBroadcasterScopes, "abc"),
            "https://id.example/oauth2/authorize?client_id=q8n2kx7cwd0rj5pt3vfa9hye6mgb1s"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A17849%2Fauth%2Fcallback&response_type=token"
            "&scope=user:read:email%20channel:read:redemptions%20channel:manage:redemptions%20"
            "channel:read:subscriptions%20channel:read:polls%20channel:manage:polls%20channel:read:predictions%20"
            "channel:manage:predictions%20channel:manage:broadcast%20channel:manage:raids%20"
            "moderator:read:chatters%20moderator:read:followers%20user:read:follows%20bits:read%20chat:read%20"
            "chat:edit%20clips:edit&state=abc");
  // The extra argument is appended as it stands after the state, so it must bring its own leading
  // ampersand.
  EXPECT_EQ(authorizeUrl(28491, kBotScopes, "abc", "&force_verify=true"),
            "https://id.example/oauth2/authorize?client_id=q8n2kx7cwd0rj5pt3vfa9hye6mgb1s"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A28491%2Fauth%2Fcallback&response_type=token"
            "&scope=chat:read%20chat:edit&state=abc&force_verify=true");
  unsetenv("CORVULINE_TWITCH_ID_URL");

  auto a = newSignInState(), b = newSignInState();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(sameSecret(a, a));
  EXPECT_FALSE(sameSecret(a, b));
  // Secrets of different lengths are unequal even when one begins with the other.
  EXPECT_FALSE(sameSecret("ab", "abc"));
}

}  // namespace
