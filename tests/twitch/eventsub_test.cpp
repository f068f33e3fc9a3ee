// The EventSub session against the EventSub fake and the Twitch fake's subscription endpoint,
// with every wait on the test clock: the welcome and the two subscriptions, one session at a
// time, the keepalive silence, the reconnect back-off and its limit, the hand-over of a
// reconnect request, repeated messages, and the frame decoders.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QtGlobal>

#include <chrono>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/eventsub/router.h"
#include "peers/twitch/eventsub/connection.h"
#include "peers/twitch/eventsub/records.h"
#include "core/clock.h"
#include "fakes/eventsub/server.h"
#include "features/eventsub/state.h"
#include "features/redemptions/state.h"
#include "support/helix_rig.h"
#include "support/status_events.h"
#include "support/support.h"

namespace {

using core::json::Json;
using testing_support::LogCapture;
using testing_support::run;
using testing_support::waitUntil;
using namespace std::chrono_literals;

constexpr const char* kSubscriptions = "/helix/eventsub/subscriptions";

Json redemption(const std::string& id, const std::string& user, const std::string& rewardId) {
  return Json{{"id", id},
              {"broadcaster_user_id", testing_support::HelixRig::kBroadcaster},
              {"broadcaster_user_login", "streamer"},
              {"broadcaster_user_name", "Streamer"},
              {"user_id", "9001"},
              {"user_login", user},
              {"user_name", user},
              {"user_input", ""},
              {"status", "unfulfilled"},
              {"reward", {{"id", rewardId}, {"title", "Reward " + rewardId}, {"cost", 100}, {"prompt", ""}}},
              {"redeemed_at", "2026-12-15T12:00:00.5Z"}};
}

class EventSubSession : public ::testing::Test {
 protected:
  EventSubSession() {
    qputenv("CORVULINE_EVENTSUB_URL", QByteArray::fromStdString(eventsub.url()));
    rig.fake.eventsub().attach(eventsub.sessions());
  }
  ~EventSubSession() override {
    // A redemption may still be on its way through the router, which works on this test's
    // records: the session ends first, and its reader ends only once the frame in hand is handled.
    if (state().EVENTSUB_CONNECTED) {
      const int ended = lines("Connection ended");
      eventsub.closeAll(1000);
      EXPECT_TRUE(waitUntil([&] { return lines("Connection ended") > ended; }));
    }
    qunsetenv("CORVULINE_EVENTSUB_URL");
  }

  eventsub::State& state() { return rig.core.record<eventsub::State>(); }

  std::vector<fakes::TwitchFake::Seen> subscriptionRequests() {
    std::vector<fakes::TwitchFake::Seen> out;
    for (auto& seen : rig.fake.requests())
      if (seen.path == kSubscriptions) out.push_back(seen);
    return out;
  }
  int lines(const std::string& needle) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.find(needle) != std::string::npos;
    return n;
  }
  bool logged(const std::string& needle, int times = 1) {
    return waitUntil([&] { return lines(needle) >= times; });
  }
  // Starts from the page and waits for the subscribed session.
  void start() {
    ASSERT_EQ(rig.outcome("start_eventsub"), "ok: true");
    ASSERT_TRUE(waitUntil([&] { return lines("Connected and subscribed") > lines("Connection ended"); }));
    ASSERT_TRUE(state().EVENTSUB_CONNECTED);
  }
  bool connected() { return rig.outcome("is_eventsub_connected") == "ok: true"; }
  // Asks the service for a longer keepalive time, so long waits on the test clock need no
  // keepalives to arrive on the way.
  void askKeepalive(int seconds) {
    qputenv("CORVULINE_EVENTSUB_URL",
            QByteArray::fromStdString(eventsub.url() + "?keepalive_timeout_seconds=" + std::to_string(seconds)));
  }
  // Waits until a redemption sent now has been handled: whatever the client received before it
  // has been too.
  void roundTrip(const std::string& user) {
    eventsub.notify("channel.channel_points_custom_reward_redemption.add", redemption("rt-" + user, user, "none"));
    ASSERT_TRUE(logged("Redemption: " + user + " redeemed"));
  }

  core::TestClock clock;
  testing_support::TempHome home;
  fakes::EventSubFake eventsub;
  testing_support::HelixRig rig;
  LogCapture log;
};

TEST_F(EventSubSession, SubscribesBothEventsOnceForTheWelcomedSession) {
  EXPECT_FALSE(connected());
  // Two starts at once, as the page's root and the Channel Points screen may make them.
  ASSERT_EQ(rig.outcome("start_eventsub"), "ok: true");
  start();
  ASSERT_EQ(eventsub.openSessions().size(), 1u);
  const std::string session = eventsub.openSessions()[0];
  EXPECT_EQ(state().EVENTSUB_SESSION_ID, session);
  EXPECT_EQ(eventsub.connections, 1);

  auto requests = subscriptionRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(
      requests[0].body,
      R"({"type":"channel.channel_points_custom_reward_redemption.add","version":"1","condition":{"broadcaster_user_id":"41245072"},"transport":{"method":"websocket","session_id":")" +
          session + R"("}})");
  EXPECT_EQ(
      requests[1].body,
      R"({"type":"channel.raid","version":"1","condition":{"to_broadcaster_user_id":"41245072"},"transport":{"method":"websocket","session_id":")" +
          session + R"("}})");
  EXPECT_EQ(requests[0].authorization, "Bearer tok-streamer");
  EXPECT_EQ(requests[0].contentType, "application/json");
  EXPECT_TRUE(eventsub.sessions()->subscribed(session, "channel.raid"));

  // A start while connected changes nothing; the unused-connection close never comes.
  EXPECT_EQ(rig.outcome("start_eventsub"), "ok: true");
  EXPECT_TRUE(logged("Already connected, skipping"));
  clock.advance(11s);
  EXPECT_TRUE(connected());
  EXPECT_EQ(eventsub.connections, 1);
  EXPECT_EQ(subscriptionRequests().size(), 2u);
  EXPECT_TRUE(eventsub.closeCodesSent.empty());
}

TEST_F(EventSubSession, RefusedRaidSubscriptionLeavesTheSessionForRedemptions) {
  // A refused raid subscription leaves a session for redemptions.
  rig.fake.eventsub().refuse("channel.raid", 403);
  start();
  EXPECT_TRUE(logged("[EventSub] Raid subscription failed: 403 Forbidden"));
  EXPECT_TRUE(logged("Continuing without raid events"));
  EXPECT_TRUE(connected());
}

TEST_F(EventSubSession, RaidSubscriptionWithoutAnAnswerEndsTheAttempt) {
  rig.fake.eventsub().refuse("channel.raid", 0);
  ASSERT_EQ(rig.outcome("start_eventsub"), "ok: true");
  EXPECT_TRUE(logged("[EventSub] Failed to start: Failed to create raid subscription: "));
  EXPECT_FALSE(connected());
  EXPECT_FALSE(state().EVENTSUB_SESSION_ID);
  EXPECT_TRUE(waitUntil([&] { return eventsub.openSessions().empty(); }));
}

TEST_F(EventSubSession, RefusedRedemptionSubscriptionEndsTheAttempt) {
  rig.fake.eventsub().refuse("channel.channel_points_custom_reward_redemption.add", 403);
  ASSERT_EQ(rig.outcome("start_eventsub"), "ok: true");
  EXPECT_TRUE(logged("[EventSub] Failed to start: Subscription failed: 403 Forbidden - "));
  EXPECT_FALSE(connected());
  EXPECT_FALSE(state().EVENTSUB_SESSION_ID);
  // A failed start from the page leaves the next try to the page.
  EXPECT_EQ(lines("Reconnect attempt"), 0);
  EXPECT_TRUE(waitUntil([&] { return eventsub.openSessions().empty(); }));
}

TEST_F(EventSubSession, SilenceLongerThanTheKeepaliveEndsTheSession) {
  testing_support::StatusEvents pages(rig.core, "eventsub-status-changed");
  eventsub.sendKeepalives = false;
  start();
  EXPECT_TRUE(pages.reach(true));
  // A frame resets the wait: 8 s, a notification, 8 s more is within 10 + 5 s of it.
  clock.advance(8s);
  eventsub.notify("channel.channel_points_custom_reward_redemption.add", redemption("r-1", "early", "none"));
  ASSERT_TRUE(logged("Redemption: early redeemed"));
  clock.advance(8s);
  EXPECT_TRUE(connected());
  clock.advance(7s);
  EXPECT_TRUE(logged("Nothing heard from the server"));
  EXPECT_FALSE(connected());
  // The pages learn of the loss, and of the reconnection, without asking.
  EXPECT_TRUE(pages.reach(false));
  EXPECT_TRUE(logged("Reconnect attempt 1/10 in 1s"));
  clock.advance(1s);
  ASSERT_TRUE(waitUntil([&] { return connected() && subscriptionRequests().size() == 4; }));
  EXPECT_TRUE(logged("Reconnected successfully"));
  EXPECT_EQ(eventsub.connections, 2);
  EXPECT_TRUE(pages.reach(true));
  EXPECT_EQ(pages.texts(), (std::vector<std::string>{"true", "false", "true"}));
}

TEST_F(EventSubSession, ReconnectBacksOffAndGivesUpAfterTenAttempts) {
  start();
  eventsub.stopListening();
  ASSERT_TRUE(logged("Connection ended - triggering auto-reconnect"));
  const int delays[] = {1, 2, 4, 8, 16, 32, 60, 60, 60, 60};
  for (int n = 1; n <= 10; ++n) {
    const int seconds = delays[n - 1];
    ASSERT_TRUE(logged(fmt::format("Reconnect attempt {}/10 in {}s...", n, seconds))) << n;
    const int attempts = lines("[EventSub] Connecting to");
    clock.advance(std::chrono::milliseconds(seconds * 1000 - 1));
    EXPECT_EQ(lines("[EventSub] Connecting to"), attempts) << "attempt " << n << " came early";
    clock.advance(1ms);
    EXPECT_EQ(lines("[EventSub] Connecting to"), attempts + 1) << n;
    ASSERT_TRUE(logged(fmt::format("Reconnect attempt {} failed: Failed to connect to EventSub", n))) << n;
  }
  EXPECT_TRUE(logged("Max reconnect attempts (10) reached. Manual reconnection required."));
  EXPECT_FALSE(state().EVENTSUB_RECONNECTING);
  clock.advance(120s);
  EXPECT_EQ(lines("[EventSub] Connecting to"), 11);

  // Only a new start from the page connects again.
  ASSERT_TRUE(eventsub.listen());
  start();
}

// A connection that never opens says why, whatever the service did to it.
TEST_F(EventSubSession, AConnectionThatNeverOpensNamesItsCause) {
  enum class Service { Away, RefusesTheUpgrade, HangsUp };
  // A service that takes the connection and refuses the upgrade, or hangs up at once.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  Service behaviour = Service::Away;
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      if (behaviour == Service::HangsUp) {
        socket->abort();
        continue;
      }
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        if (!socket->readAll().contains("\r\n\r\n")) return;
        socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
      });
    }
  });
  eventsub.stopListening();  // nothing listens on its port any more
  struct Case {
    const char* name;
    Service service;
    std::string cause;
  };
  const Case cases[] = {
      {"nothing listens", Service::Away, "Connection refused"},
      {"the upgrade is refused", Service::RefusesTheUpgrade, "Unhandled http status code: 403 (Forbidden)."},
      {"the service hangs up", Service::HangsUp, "The remote host closed the connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    behaviour = c.service;
    const auto port = c.service == Service::Away ? eventsub.port() : server.serverPort();
    qputenv("CORVULINE_EVENTSUB_URL", QByteArray::fromStdString(fmt::format("ws://127.0.0.1:{}/ws", port)));
    const int failed = lines("[EventSub] Failed to start: ");
    ASSERT_EQ(rig.outcome("start_eventsub"), "ok: true");
    ASSERT_TRUE(logged("[EventSub] Failed to start: ", failed + 1));
    std::string line;
    for (const auto& l : log.lines())
      if (l.find("[EventSub] Failed to start: ") != std::string::npos) line = l;
    EXPECT_TRUE(line.ends_with("[EventSub] Failed to start: Failed to connect to EventSub: " + c.cause)) << line;
    EXPECT_FALSE(connected());
  }
}

TEST_F(EventSubSession, ReconnectRequestMovesTheSessionWithoutLossOrDoubles) {
  askKeepalive(60);
  start();
  const std::string session = state().EVENTSUB_SESSION_ID.value();
  const std::string type = "channel.channel_points_custom_reward_redemption.add";
  const std::string first = eventsub.notify(type, redemption("r-a", "viewer-a", "none"));
  ASSERT_TRUE(logged("Redemption: viewer-a redeemed"));

  eventsub.requestReconnect();
  // Sent on the old socket before the client moved.
  eventsub.notify(type, redemption("r-c", "viewer-c", "none"));
  ASSERT_TRUE(waitUntil([&] { return eventsub.welcomes == 2 && eventsub.clientCloses == 1; }));
  EXPECT_TRUE(logged("Moved to the reconnect connection"));

  eventsub.notify(type, redemption("r-b", "viewer-b", "none"));
  eventsub.resend(first);
  ASSERT_TRUE(logged("Redemption: viewer-b redeemed"));
  ASSERT_TRUE(logged("Dropped a message already handled"));
  EXPECT_EQ(lines("Redemption: viewer-a redeemed"), 1);
  EXPECT_EQ(lines("Redemption: viewer-c redeemed"), 1);
  EXPECT_EQ(lines("Redemption: viewer-b redeemed"), 1);
  EXPECT_TRUE(connected());
  EXPECT_EQ(state().EVENTSUB_SESSION_ID, session);
  EXPECT_EQ(subscriptionRequests().size(), 2u);
  // The new socket answers for the session from now on; no grace close follows.
  clock.advance(31s);
  roundTrip("later");
  EXPECT_TRUE(eventsub.closeCodesSent.empty());
  EXPECT_EQ(lines("Connection ended"), 0);
}

TEST_F(EventSubSession, ReconnectRequestThatCannotBeFollowedEndsInAnOrdinaryReconnect) {
  askKeepalive(60);
  start();
  eventsub.requestReconnect(/*validUrl=*/false);
  ASSERT_TRUE(logged("Could not follow the reconnect request"));
  EXPECT_TRUE(connected());
  // The service drops the old socket once its grace time is up; the ordinary reconnect follows.
  clock.advance(30s);
  ASSERT_TRUE(logged("Connection ended - triggering auto-reconnect"));
  EXPECT_EQ(lines("Nothing heard"), 0);
  EXPECT_EQ(eventsub.closeCodesSent, (std::vector<int>{4007, 4004}));
  clock.advance(1s);
  ASSERT_TRUE(waitUntil([&] { return connected() && subscriptionRequests().size() == 4; }));
}

TEST_F(EventSubSession, AReconnectSocketThatNeverWelcomesIsClosedAfterTenSeconds) {
  askKeepalive(60);
  start();
  eventsub.welcomeReconnects = false;
  eventsub.requestReconnect();
  ASSERT_TRUE(waitUntil([&] { return eventsub.connections == 2; }));
  clock.advance(9s);
  EXPECT_EQ(eventsub.clientCloses, 0);
  clock.advance(1s);
  ASSERT_TRUE(logged("Could not follow the reconnect request: EventSub sent no welcome within 10 seconds"));
  ASSERT_TRUE(waitUntil([&] { return eventsub.clientCloses == 1; }));
  // The old session carries on.
  EXPECT_TRUE(connected());
  roundTrip("still-here");
  EXPECT_EQ(lines("Connection ended"), 0);
}

TEST(EventSubStart, NeedsASignedInSession) {
  testing_support::TempHome home;
  for (auto [signedIn, withUserId, error] :
       {std::tuple{false, false, "Not authenticated"}, std::tuple{true, false, "No user ID"}}) {
    testing_support::HelixRig rig(signedIn, withUserId);
    EXPECT_EQ(rig.outcome("start_eventsub"), error);
    EXPECT_EQ(rig.outcome("start_background_redemption_polling"), error);
    EXPECT_FALSE(rig.core.record<redemptions::RedemptionsState>().BACKGROUND_POLLING_ACTIVE);
    EXPECT_FALSE(rig.core.record<eventsub::State>().EVENTSUB_CREDENTIALS);
  }
}

TEST(EventSubReconnect, DelaysDoubleUpToOneMinute) {
  std::vector<long> delays;
  for (std::uint32_t n = 1; n <= 10; ++n) delays.push_back(eventsub::reconnect_delay(n).count());
  EXPECT_EQ(delays, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60, 60}));
}

}  // namespace
