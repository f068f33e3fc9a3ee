#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrent>

#include <cstdio>

#include "peers/twitch/oauth.h"
#include "features/twitch/session.h"
#include "support/ports.h"
#include "support/support.h"

namespace {

using namespace twitch;
using testing_support::LogCapture;
using testing_support::run;

// What `curl -i` prints for one request: the answer's bytes as they came.
QCoro::Task<std::string> curl(std::string host, std::uint16_t port, std::string path, std::string header = "") {
  auto command = fmt::format("curl -si --max-time 20 {} 'http://{}:{}{}'",
                             header.empty() ? "" : fmt::format("-H '{}'", header), host, port, path);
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
  QFuture<std::string> future = QtConcurrent::run(fetch);
  co_return co_await future;
}
std::string get(std::uint16_t port, std::string path, std::string header = "") {
  return run(curl("127.0.0.1", port, std::move(path), std::move(header)));
}

// The bytes of a refusal the page shows: its reason as plain text.
std::string refusal(std::string_view reason) {
  return fmt::format(
      "HTTP/1.1 409 Conflict\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: {}\r\n"
      "Connection: keep-alive\r\n\r\n{}",
      reason.size(), reason);
}

// The sign-in waiting in the hand-over slot, if any: its state, and whether it was sent anything.
std::optional<std::pair<std::string, bool>> slotHolds(SignIn& signIn) {
  return run([](SignIn& signIn) -> QCoro::Task<std::optional<std::pair<std::string, bool>>> {
    auto pendingSlot = signIn.OAUTH_SENDER.lock();
    auto slot = co_await std::move(pendingSlot);
    if (!*slot) co_return std::nullopt;
    co_return std::pair{(*slot)->state, (*slot)->sender->sent()};
  }(signIn));
}

void emptySlot(SignIn& signIn) {
  run([](SignIn& signIn) -> QCoro::Task<> {
    auto pendingSlot2 = signIn.OAUTH_SENDER.lock();
    auto slot = co_await std::move(pendingSlot2);
    slot->reset();
  }(signIn));
}

// Puts a waiting sign-in with `state` into the hand-over slot.
core::OneShot<OAuthOutcome>::Receiver waitingSignIn(SignIn& signIn, std::string state) {
  auto [tx, rx] = core::OneShot<OAuthOutcome>::make();
  run([](SignIn& signIn, std::string state, std::shared_ptr<OAuthSender> tx) -> QCoro::Task<> {
    auto pendingSlot3 = signIn.OAUTH_SENDER.lock();
    auto slot = co_await std::move(pendingSlot3);
    *slot = PendingSignIn{std::move(state), std::move(tx)};
  }(signIn, std::move(state), std::move(tx)));
  return rx;
}

std::optional<OAuthOutcome> received(core::OneShot<OAuthOutcome>::Receiver rx) {
  return run([](core::OneShot<OAuthOutcome>::Receiver rx) -> QCoro::Task<std::optional<OAuthOutcome>> {
    co_return co_await rx;
  }(std::move(rx)));
}

using testing_support::portFree;

// Each test's own sign-in record: what it leaves in the slot goes with it.
class SignInListener : public ::testing::Test {
 protected:
  std::shared_ptr<SignIn> signIn = std::make_shared<SignIn>();
};

TEST_F(SignInListener, AnswersByteForByteAndHandsOverOnlyAMatchingState) {
  LogCapture logs;
  auto listener = RedirectListener::open("s3cr3t", signIn);
  ASSERT_TRUE(listener) << listener.error().text;
  auto port = (*listener)->port();
  auto rx = waitingSignIn(*signIn, "s3cr3t");
  (*listener)->start();

  // Only the redirect gets the page; whatever comes first is turned away and the wait goes on.
  EXPECT_EQ(get(port, "/x.png"), kRefusal);
  EXPECT_EQ(get(port, "/"), kRefusal);
  EXPECT_EQ(get(port, "/auth/callback"), pageAnswer());
  EXPECT_EQ(get(port, "/auth/callback?error=access_denied&state=s3cr3t"), pageAnswer());
  EXPECT_EQ(get(port, "/favicon.ico"), kRefusal);
  EXPECT_EQ(get(port, "/complete?state=s3cr3t"), kRefusal);
  // Another site's page cannot end the sign-in, whatever it sends.
  EXPECT_EQ(get(port, "/complete?token=forged", "Sec-Fetch-Site: cross-site").substr(0, 22), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(get(port, "/complete?token=forged&state=s3cr3t", "Origin: https://attacker.example").substr(0, 22),
            "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(slotHolds(*signIn), std::pair(std::string("s3cr3t"), false));
  EXPECT_EQ(get(port, "/complete?token=a%2Bb&state=s3cr3t&x=1"), kCompletionAnswer);

  auto got = received(std::move(rx));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, "a+b");
  // Done: the port is free again even before the listener goes.
  EXPECT_TRUE(portFree(port));
  EXPECT_TRUE(logs.contains("Extracted token (length: 3)"));
  EXPECT_TRUE(logs.contains("Token sent to OAuth handler successfully"));
  EXPECT_TRUE(logs.contains("Received OAuth redirect request: GET /auth/callback"));
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("a+b"), std::string::npos) << line;
    EXPECT_EQ(line.find("a%2Bb"), std::string::npos) << line;
  }
}

// A stale tab, an earlier Connect's page or any local program: an answer without this sign-in's
// state is refused with the reason, which the browser shows, and a warning; the sign-in waiting
// at this listener goes on waiting, and its own answer after it is taken.
TEST_F(SignInListener, AnAnswerWithoutThisSignInsStateIsRefusedAndTheSignInWaitsOn) {
  const char* paths[] = {
      "/complete?token=forged",
      "/complete?token=forged&state=",
      "/complete?token=forged&state=s3cr3u",
      "/complete?token=forged&state=s3cr3tt",
      "/complete?error=access_denied&state=older",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    LogCapture logs;
    auto listener = RedirectListener::open("s3cr3t", signIn);
    ASSERT_TRUE(listener);
    auto port = (*listener)->port();
    auto rx = waitingSignIn(*signIn, "s3cr3t");
    (*listener)->start();
    get(port, "/auth/callback");
    EXPECT_EQ(get(port, path), refusal(kMismatchText));
    EXPECT_TRUE(logs.contains("Refused a sign-in answer without this sign-in's state"));
    EXPECT_EQ(slotHolds(*signIn), std::pair(std::string("s3cr3t"), false));
    EXPECT_EQ(get(port, "/complete?token=real&state=s3cr3t"), kCompletionAnswer);
    auto got = received(std::move(rx));
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, "real");
  }
}

// The browser hears why its answer was not taken, and no other sign-in is disturbed.
TEST_F(SignInListener, AnAnswerNotTakenTellsTheBrowserWhy) {
  struct Case {
    const char* what;
    std::optional<std::string> waiting;  // the state of the sign-in in the slot
    bool replaced;                       // the listener's sign-in was told it gave way
    std::string_view reason;
  };
  const Case cases[] = {
      {"a newer sign-in waits", "newer", false, kReplacedText},
      {"replaced, and the newer one is over too", std::nullopt, true, kReplacedText},
      {"replaced, a wrong state", "newer", true, kMismatchText},
      {"no sign-in waits", std::nullopt, false, kTooLateText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emptySlot(*signIn);
    auto listener = RedirectListener::open("mine", signIn);
    ASSERT_TRUE(listener);
    std::optional<core::OneShot<OAuthOutcome>::Receiver> other;
    if (c.waiting) other = waitingSignIn(*signIn, *c.waiting);
    if (c.replaced) (*listener)->replaced();
    (*listener)->start();
    const auto state = c.reason == kMismatchText ? "stale" : "mine";
    EXPECT_EQ(get((*listener)->port(), fmt::format("/complete?token=t&state={}", state)), refusal(c.reason));
    if (c.waiting) {
      EXPECT_EQ(slotHolds(*signIn), std::pair(*c.waiting, false));
    } else {
      EXPECT_FALSE(slotHolds(*signIn));
    }
    // Still listening: the browser may ask again and hears the same.
    EXPECT_FALSE(portFree((*listener)->port()));
  }
  emptySlot(*signIn);
}

// When the event loop does not settle an answer within the hand-over limit, the browser is told
// so, and the answer is never taken afterwards: the browser and the program agree.
TEST_F(SignInListener, AnAnswerNotTakenInTimeIsNeverTaken) {
  signIn->hooks.handOverLimit = std::chrono::milliseconds(300);
  auto listener = RedirectListener::open("slow", signIn);
  ASSERT_TRUE(listener);
  auto rx = waitingSignIn(*signIn, "slow");
  (*listener)->start();
  const auto port = (*listener)->port();
  auto answer = run([](SignIn& signIn, std::uint16_t port) -> QCoro::Task<std::string> {
    // The event loop is busy with the slot for longer than the listener waits.
    auto pendingSlot4 = signIn.OAUTH_SENDER.lock();
    auto slot = co_await std::move(pendingSlot4);
    auto fetching = curl("127.0.0.1", port, "/complete?token=late&state=slow");
    co_return co_await std::move(fetching);
  }(*signIn, port));
  EXPECT_EQ(answer, refusal(kTooLateText));
  run(core::sleep(std::chrono::milliseconds(100)));
  EXPECT_EQ(slotHolds(*signIn), std::pair(std::string("slow"), false));
  emptySlot(*signIn);
}

TEST_F(SignInListener, HandsOverEmptyTokensAndRefusals) {
  struct Case {
    const char* path;
    std::optional<std::string> token;
    const char* refusal;
  };
  const Case cases[] = {
      {"/complete?token=&state=st", "", nullptr},
      {"/complete?error=access_denied&error_description=The%20user%20denied%20you%20access&state=st", std::nullopt,
       "The user denied you access"},
      {"/complete?error=access_denied&state=st", std::nullopt, "access_denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto listener = RedirectListener::open("st", signIn);
    ASSERT_TRUE(listener);
    auto rx = waitingSignIn(*signIn, "st");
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

TEST_F(SignInListener, TakesTheFirstFreePortAndFreesItWhenGone) {
  QTcpServer first;
  ASSERT_TRUE(first.listen(QHostAddress::LocalHost, kRedirectPorts[0]));
  {
    auto listener = RedirectListener::open("s", signIn);
    ASSERT_TRUE(listener);
    EXPECT_EQ((*listener)->port(), kRedirectPorts[1]);
    EXPECT_NE(authorizeUrl((*listener)->port(), kBroadcasterScopes, "s")
                  .find("http%3A%2F%2Flocalhost%3A17850%2Fauth%2Fcallback"),
              std::string::npos);
  }
  EXPECT_TRUE(portFree(kRedirectPorts[1]));

  std::vector<std::unique_ptr<QTcpServer>> busy;
  for (auto port : kRedirectPorts) {
    if (port == kRedirectPorts[0]) continue;
    busy.push_back(std::make_unique<QTcpServer>());
    ASSERT_TRUE(testing_support::holdPort(*busy.back(), port));
  }
  std::uint16_t chosen = 0;
  {
    auto listener = RedirectListener::open("s", signIn);
    ASSERT_TRUE(listener);
    chosen = (*listener)->port();
    EXPECT_NE(chosen, 0);
    EXPECT_EQ(std::find(kRedirectPorts.begin(), kRedirectPorts.end(), chosen), kRedirectPorts.end());
  }
  EXPECT_TRUE(portFree(chosen));
}

// A listener kept answering after its sign-in ended goes with its sign-in record, whatever time it
// had left: a state that goes leaves no port held.
TEST_F(SignInListener, KeptListenersGoWithTheirRecord) {
  auto listener = RedirectListener::open("kept", signIn);
  ASSERT_TRUE(listener);
  const auto port = (*listener)->port();
  (*listener)->start();
  keepAnswering(signIn, std::shared_ptr<RedirectListener>(std::move(*listener)), std::chrono::seconds(30));
  EXPECT_EQ(get(port, "/complete?token=t&state=kept"), refusal(kTooLateText));
  signIn.reset();
  EXPECT_TRUE(portFree(port));
}

TEST(SignInAddress, CarriesClientPortScopesAndState) {
  EXPECT_EQ(encodedRedirect(17850), "http%3A%2F%2Flocalhost%3A17850%2Fauth%2Fcallback");
  setenv("CORVULINE_TWITCH_ID_URL", "https://id.example", 1);
  EXPECT_EQ(authorizeUrl(17849, kBroadcasterScopes, "abc"),
            "https://id.example/oauth2/authorize?client_id=q8n2kx7cwd0rj5pt3vfa9hye6mgb1s"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A17849%2Fauth%2Fcallback&response_type=token"
            "&scope=user:read:email%20channel:read:redemptions%20channel:manage:redemptions%20"
            "channel:read:subscriptions%20channel:read:polls%20channel:manage:polls%20channel:read:predictions%20"
            "channel:manage:predictions%20channel:manage:broadcast%20channel:manage:raids%20"
            "moderator:read:chatters%20moderator:read:followers%20user:read:follows%20bits:read%20chat:read%20"
            "chat:edit%20clips:edit&state=abc");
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
  EXPECT_FALSE(sameSecret("ab", "abc"));
}

}  // namespace
