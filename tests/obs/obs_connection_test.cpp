/*
 * Drives the OBS connection through handshake, requests, events, loss, reconnection and shutdown
 * against fake servers inside the test process. Commands enter through the program, and the
 * results are read from the frames the fake received, the shared state, the saved files and the
 * events meant for the page. Requests that have to hang run as spawned coroutines whose results
 * are collected later. Back-off waits run on a test clock, while requests and handshakes keep real
 * but shortened limits. Many tests note a count before they disturb the link and compare it
 * afterwards, so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTcpServer>
#include <QWebSocket>
#include <QCoro/QCoroWebSocket>

#include <httplib.h>

#include <set>
#include <thread>

#include "peers/settings.h"
#include "peers/storage.h"
#include "core/clock.h"
#include "core/deadline.h"
#include "platform/secrets.h"
#include "peers/obs/state.h"
#include "support/obs_fixture.h"

namespace {

using namespace std::chrono_literals;
using core::json::Json;
using fakes::FakeObs;
using fakes::ObsReply;
using testing_support::call;
using testing_support::run;

constexpr const char* kSalt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";
constexpr const char* kChallenge = "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=";

// The Identify frame expected in the next test carries this same string, so a change to the hash
// shows up in both places.
TEST(ObsAuth, MatchesTheProtocolsPublishedExample) {
  EXPECT_EQ(obs::generate_auth("supersecretpassword", kSalt, kChallenge),
            "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=");
}

// A request whose result is kept for later, so that the test can act while it waits.
struct Pending {
  // Empty until the spawned request has ended, so read it after finish() has returned true.
  std::optional<core::Result<obs::Answer>> result;
  std::optional<core::OneShot<bool>::Receiver> done;

  // Spawns the request and returns without waiting for it. The coroutine keeps a raw pointer to
  // this object, so the object must stay at its address until the request ends; the session is
  // held through its shared pointer instead.
  void start(obs::Session& session, std::string type, std::optional<Json> data = std::nullopt) {
    auto [tx, rx] = core::OneShot<bool>::make();
    done.emplace(std::move(rx));
    // The lambda captures nothing and takes what it needs as parameters. Those are kept in the
    // coroutine's frame, while captures would belong to the temporary closure, which is gone once
    // this statement ends.
    core::spawn(
        [](Pending* self, std::shared_ptr<obs::Session> session, std::string type, std::optional<Json> data,
           std::shared_ptr<core::OneShot<bool>::Sender> tx) -> QCoro::Task<> {
          auto pendingSendObsRequestWithResponse =
              obs::send_obs_request_with_response(*session, std::move(type), std::move(data));
          // The result is stored before the signal is sent, so whoever finish() wakes finds it in
          // place.
          self->result = co_await std::move(pendingSendObsRequestWithResponse);
          tx->send(true);
        }(this, session.shared_from_this(), std::move(type), std::move(data), tx),
        "test request");
  }
  // Waits for the request to end.
  bool finish() {
    // start() must have run first, since this reads `done`. A wait of over 10 seconds and a
    // channel that closes without a value both come out as false, so a request that hangs fails
    // its test and does not block the whole run.
    return run([](core::OneShot<bool>::Receiver rx) -> QCoro::Task<bool> {
      auto pendingR = core::withTimeout(
          [](core::OneShot<bool>::Receiver rx) -> QCoro::Task<bool> { co_return (co_await rx).value_or(false); }(rx),
          std::chrono::seconds(10));
      auto r = co_await std::move(pendingR);
      co_return r.value_or(false);
    }(*done));
  }
};

class ObsConnection : public testing_support::ObsTest {
 protected:
  void finish(Pending& p) { ASSERT_TRUE(p.finish()) << "the request never ended"; }
};

TEST_F(ObsConnection, IdentifiesWithTheExactFrameOverTheObsSubprotocol) {
  FakeObs locked("supersecretpassword");
  auto reply = connect(locked, "supersecretpassword");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "true");
  // The frame is compared as text, so the order of its keys is checked along with the values.
  ASSERT_EQ(locked.identifyFrames.size(), 1u);
  EXPECT_EQ(locked.identifyFrames[0],
            R"({"op":1,"d":{"rpcVersion":1,"authentication":"1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=",)"
            R"("eventSubscriptions":65604}})");
  EXPECT_EQ(locked.negotiatedSubprotocols, (std::vector<QString>{"obswebsocket.json"}));
  auto obsState = core.record<obs::SharedState>().snapshot();
  EXPECT_TRUE(obsState.connected);
  EXPECT_EQ(obsState.host, "127.0.0.1");
  EXPECT_EQ(obsState.port, locked.port());
  EXPECT_EQ(obsState.password, "supersecretpassword");

  // A password given to an OBS that asks for none is not used.
  reply = connect(fake, "unused");
  ASSERT_TRUE(reply.ok) << reply.json;
  ASSERT_EQ(fake.identifyFrames.size(), 1u);
  EXPECT_EQ(fake.identifyFrames[0], R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":65604}})");
}

TEST_F(ObsConnection, HandshakeFailuresEndWithTheirTextsAndKeepThePasswordOutOfTheLog) {
  testing_support::LogCapture logs;
  // Shortened for the silent OBS further down, which would otherwise hold the test for the full
  // handshake limit.
  core.record<obs::SharedState>().with([](auto& s) { s.limits.handshake = 300ms; });

  FakeObs locked("hunter2-secret");
  auto reply = connect(locked, std::nullopt);
  EXPECT_EQ(reply.json, error("OBS requires authentication but no password provided"));
  // The missing password is noticed on reading the Hello, before anything is sent back.
  EXPECT_TRUE(locked.identifyFrames.empty()) << "no Identify is sent";

  reply = connect(locked, "wrong-secret");
  EXPECT_EQ(reply.json, error("OBS refused the password (authentication failed)"));
  // One code for two attempts: in the first the client gave up by itself, and the fake closed just
  // the second, after a wrong Identify.
  EXPECT_EQ(locked.closeCodesSent, (std::vector<int>{4009}));

  // OBS's other refusals carry its reason.
  FakeObs refusing;
  // The close code and the reason the fake gives when it turns down Identify. Code 4009 gets a
  // text of its own above, while other codes are quoted with their number.
  refusing.refuseIdentify = {4010, "Your requested RPC version is not supported."};
  EXPECT_EQ(connect(refusing).json,
            error("No identified message received (OBS closed the connection with code 4010: Your requested RPC "
                  "version is not supported.)"));
  refusing.refuseIdentify = {4011, ""};
  EXPECT_EQ(connect(refusing).json, error("No identified message received (OBS closed the connection with code 4011)"));

  // An authentication object with neither salt nor challenge still counts as a demand for a
  // password: the client goes on to Identify with a hash and does not stop at the Hello.
  FakeObs saltless("hunter2-secret");
  saltless.helloOverride =
      Json{{"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1}, {"authentication", Json::object()}};
  reply = connect(saltless, "hunter2-secret");
  EXPECT_FALSE(reply.ok);
  ASSERT_EQ(saltless.identifyFrames.size(), 1u);
  EXPECT_EQ(Json::parse(saltless.identifyFrames[0])["d"]["authentication"],
            obs::generate_auth("hunter2-secret", "", ""));

  FakeObs garbled;
  garbled.rawHello = "not a frame";
  // Only the start of the text is compared, which keeps the parser's own wording out of the test.
  // The next case is valid JSON without `op`, and there the full text is fixed.
  reply = connect(garbled);
  EXPECT_TRUE(reply.json.starts_with("\"Failed to parse hello: ")) << reply.json;

  FakeObs missingOp;
  missingOp.rawHello = R"({"d":{}})";
  EXPECT_EQ(connect(missingOp).json, error("Failed to parse hello: missing field `op`"));

  FakeObs wrongOp;
  wrongOp.identifiedOp = 5;
  EXPECT_EQ(connect(wrongOp).json, error("Expected Identified (op:2), got op:5"));

  FakeObs silent;
  silent.silent = true;
  // The wording is fixed: it speaks of 10 seconds even though the limit in this test is 300 ms.
  EXPECT_EQ(connect(silent).json, error("OBS did not answer the handshake within 10 seconds"));

  // Listening on port 0 lets the system pick a free port, and closing the server again leaves that
  // port with nobody behind it, so the connect is refused. The port has to be read before the
  // close, because a closed server reports 0.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const auto port = closed.serverPort();
  closed.close();
  reply = call(core, "connect_obs",
               core::json::dump(Json{{"config", {{"host", "127.0.0.1"}, {"port", port}, {"password", nullptr}}}}));
  EXPECT_EQ(reply.json,
            error(fmt::format("Couldn't reach OBS at 127.0.0.1:{}. Make sure OBS is running and the WebSocket server "
                              "is enabled: in OBS go to Tools → WebSocket Server Settings and check \"Enable "
                              "WebSocket server\" (port {}). If you set a server password there, enter the same one "
                              "here.",
                              port, port)));

  // Something listens there but does not speak WebSocket.
  httplib::Server web;
  web.Get("/", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  const int webPort = web.bind_to_any_port("127.0.0.1");
  // listen_after_bind() blocks until stop() is called, so it needs a thread of its own. Further
  // down stop() has to come before join(), or the join would wait for good.
  std::thread webThread([&] { web.listen_after_bind(); });
  reply = call(core, "connect_obs",
               core::json::dump(Json{{"config", {{"host", "127.0.0.1"}, {"port", webPort}, {"password", nullptr}}}}));
  web.stop();
  webThread.join();
  EXPECT_TRUE(reply.json.starts_with("\"Failed to connect to OBS: ")) << reply.json;

  // The port is a string here, so the call already fails while its arguments are read and no
  // connection is tried.
  reply = call(core, "connect_obs", R"({"config":{"host":"127.0.0.1","port":"4455","password":null}})");
  EXPECT_TRUE(reply.json.starts_with("\"invalid args `config` for command `connect_obs`")) << reply.json;

  EXPECT_FALSE(core.record<obs::SharedState>().snapshot().connected);
  // Covers the attempts above together, since the capture was started before the first of them.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find("wrong-secret"), std::string::npos) << line;
  }
}

TEST_F(ObsConnection, AFailedConnectLeavesTheEarlierConnectionWorking) {
  connected();
  core.record<obs::SharedState>().with([](auto& s) { s.limits.handshake = 200ms; });
  FakeObs silent;
  silent.silent = true;
  // The new connection takes the place of the old one only after its handshake is through. This
  // one times out, so the state keeps the old port, the old socket still answers and the fake sees
  // no disconnection.
  EXPECT_FALSE(connect(silent).ok);
  EXPECT_EQ(core.record<obs::SharedState>().snapshot().port, fake.port());
  auto answer =
      run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetCurrentProgramScene"));
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(fake.disconnections, 0);
}

TEST_F(ObsConnection, SavesTheAttemptFirstAndTheSettingsOnlyOnSuccess) {
  FakeObs locked("pw-one");
  ASSERT_TRUE(connect(locked, "pw-one").ok);
  // A successful connect also writes the settings, with auto_connect switched on. After the failed
  // attempt below, the connection file and the settings therefore name different ports.
  auto saved = testing_support::run(settings::load_settings());
  ASSERT_TRUE(saved) << saved.error().text;
  ASSERT_TRUE(saved->obs);
  EXPECT_EQ(saved->obs->port, locked.port());
  EXPECT_EQ(saved->obs->password, "pw-one");
  EXPECT_TRUE(saved->obs->auto_connect);

  // A failed attempt: the connection file holds it, the settings and the state keep the last good one.
  core.record<obs::SharedState>().with([](auto& s) { s.limits.handshake = 200ms; });
  FakeObs silent;
  silent.silent = true;
  EXPECT_FALSE(connect(silent, "pw-two").ok);
  auto attempt = testing_support::run(storage::ObsConfigData::load());
  EXPECT_EQ(attempt.port, silent.port());
  EXPECT_EQ(attempt.password, "pw-two");
  EXPECT_EQ(testing_support::run(settings::load_settings())->obs->port, locked.port());
  EXPECT_EQ(core.record<obs::SharedState>().snapshot().port, locked.port());

  ASSERT_EQ(command("disconnect_obs").json, "true");
  // Disconnecting removes the connection file and the settings entry. Loading without the file is
  // not an error but yields the defaults checked below.
  EXPECT_FALSE(std::filesystem::exists(storage::get_data_dir() / "obs_config.json"));
  EXPECT_FALSE(testing_support::run(settings::load_settings())->obs);
  auto defaults = testing_support::run(storage::ObsConfigData::load());
  EXPECT_EQ(defaults.host, "localhost");
  EXPECT_EQ(defaults.port, 4455);
  EXPECT_EQ(defaults.password, std::nullopt);
}

TEST_F(ObsConnection, ConcurrentRequestsAnsweredOutOfOrderReachTheirCallers) {
  connected();
  fake.handler = [](const std::string& type, const Json& data) -> std::optional<ObsReply> {
    if (type != "Echo") return std::nullopt;
    auto reply = ObsReply::success(data);
    // The later a request is sent, the sooner it is answered: n = 0 waits 20 * 10 = 200 ms and n =
    // 9 waits 20 * 1 = 20 ms. The answers so come back in roughly reverse order, and only the
    // request id can match them to their callers.
    reply.delay = std::chrono::milliseconds(20 * (10 - data["n"].get<int>()));
    return reply;
  };
  // Created at full size because start() hands out a pointer to the element. Growing the vector
  // while requests are under way would leave those pointers dangling.
  std::vector<Pending> calls(10);
  for (int n = 0; n < 10; ++n) calls[n].start(*core.record<obs::SharedState>().session, "Echo", Json{{"n", n}});
  for (auto& c : calls) finish(c);
  for (int n = 0; n < 10; ++n) {
    ASSERT_TRUE(*calls[n].result) << calls[n].result->error().text;
    EXPECT_EQ((*calls[n].result)->data["responseData"], (Json{{"n", n}}));
  }
  std::set<std::string> ids;
  // The fixed 4 is the UUID version, and the 8, 9, a or b after it is the variant. The set drops
  // duplicates, so ten ids left over from ten requests mean that none was used twice.
  const QRegularExpression uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (const auto& r : fake.requests) {
    ids.insert(r.id);
    EXPECT_TRUE(uuid4.match(QString::fromStdString(r.id)).hasMatch()) << r.id;
  }
  EXPECT_EQ(ids.size(), 10u);
}

TEST_F(ObsConnection, TimedOutRequestsIgnoreTheirLateAnswers) {
  connected();
  core.record<obs::SharedState>().with([](auto& s) { s.limits.request = 300ms; });
  fake.handler = [](const std::string& type, const Json& data) -> std::optional<ObsReply> {
    auto reply = ObsReply::success(data);
    // "Slow" gives up at 300 ms, but its answer leaves at 600 ms. By then "Lost", sent at about
    // 300 ms, has run out of time as well, and "After" is waiting for its own 500 ms. That is why
    // the limit is raised to 3000 ms before "After" is sent.
    if (type == "Slow") reply.delay = 600ms;
    else if (type == "Lost") reply.drop = true;
    else if (type == "After") reply.delay = 500ms;
    else return std::nullopt;
    return reply;
  };
  auto slow =
      run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "Slow", Json{{"who", "slow"}}));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().text, "Request timed out");
  auto lost = run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "Lost"));
  EXPECT_EQ(lost.error().text, "Request timed out");

  // Its answer lands while this one waits; the caller still gets its own.
  core.record<obs::SharedState>().with([](auto& s) { s.limits.request = 3000ms; });
  // Started after the two timeouts, so their own log lines are not in it. What it checks is that
  // the late answer passes without a line naming its request.
  testing_support::LogCapture logs;
  auto after = run(
      obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "After", Json{{"who", "after"}}));
  ASSERT_TRUE(after) << after.error().text;
  EXPECT_EQ(after->data["responseData"], (Json{{"who", "after"}}));
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("Slow"), std::string::npos) << line;
}

TEST_F(ObsConnection, ASecondConnectClosesTheFirstAndEndsItsWaitingCalls) {
  connected();
  fake.handler = [](const std::string& type, const Json&) -> std::optional<ObsReply> {
    if (type != "Lost") return std::nullopt;
    return ObsReply{.drop = true};
  };
  Pending waiting;
  waiting.start(*core.record<obs::SharedState>().session, "Lost");
  // The request has to be at the fake before the second connect. Otherwise the old link could
  // close before the request was sent, and it would not be a waiting call that ends.
  ASSERT_TRUE(run(fake.until([&] { return fake.requests.size() == 1; })));

  FakeObs second;
  auto reply = connect(second);
  ASSERT_TRUE(reply.ok) << reply.json;
  finish(waiting);
  ASSERT_FALSE(*waiting.result);
  // The call ends because its link was closed, not by running out of time.
  EXPECT_EQ(waiting.result->error().text, "Response channel closed");
  EXPECT_TRUE(run(fake.until([&] { return fake.disconnections == 1; })));

  auto answer =
      run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetCurrentProgramScene"));
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(second.requests.size(), 1u);
}

// The page's "obs-connection-changed" events, as they come.
class ConnectionEvents {
 public:
  explicit ConnectionEvents(app::Program& core) : core_(core) {
    // The listener holds a pointer to this object, so the destructor has to unlisten before `seen`
    // goes away.
    id_ = core.events.listen(obs::kConnectionEvent, [this](const Json& payload) {
      // Stored before the comparison, so the event that completes the count is already in `seen`
      // when the waiter wakes.
      seen.push_back(payload);
      if (tx_ && seen.size() >= wanted_) tx_->send(true);
    });
  }
  ~ConnectionEvents() { core_.events.unlisten(id_); }

  // Waits until `count` events have come in all.
  bool reach(std::size_t count) {
    // `count` is the total since this object was made, not a number of further events. Events that
    // came earlier send no signal, so they have to be checked before waiting. The wait gives up
    // after 10 seconds and returns false.
    if (seen.size() >= count) return true;
    auto [tx, rx] = core::OneShot<bool>::make();
    tx_ = tx;
    wanted_ = count;
    return run([](core::OneShot<bool>::Receiver rx) -> QCoro::Task<bool> {
      auto pendingGot = core::withTimeout(
          [](core::OneShot<bool>::Receiver rx) -> QCoro::Task<bool> { co_return (co_await rx).value_or(false); }(rx),
          std::chrono::seconds(10));
      auto got = co_await std::move(pendingGot);
      co_return got.value_or(false);
    }(rx));
  }
  // Needs at least one event, so call reach() first.
  const Json& last() const { return seen.back(); }

  std::vector<Json> seen;

 private:
  app::Program& core_;
  int id_ = 0;
  std::shared_ptr<core::OneShot<bool>::Sender> tx_;
  std::size_t wanted_ = 0;
};

// Events are compared as whole objects, so an extra key such as `error` would make them differ.
// That sets a loss that will be healed apart from a refusal.
const Json kLostReconnecting = {{"connected", false}, {"reconnecting", true}};
const Json kConnected = {{"connected", true}, {"reconnecting", false}};

// Starts each test with an open link and one event already counted, so the first loss is event 2.
// "Lost" requests stay unanswered, which gives the tests a call that is still waiting when the
// link goes.
class ObsHealing : public ObsConnection {
 protected:
  void SetUp() override {
    ObsConnection::SetUp();
    core.record<obs::SharedState>().with([](auto& s) {
      s.limits.request = 300ms;
      s.limits.silence = 300ms;
    });
    fake.handler = [](const std::string& type, const Json&) -> std::optional<ObsReply> {
      if (type != "Lost") return std::nullopt;
      return ObsReply{.drop = true};
    };
    connected();
    ASSERT_TRUE(events.reach(1));
    EXPECT_EQ(events.last(), kConnected);
  }

  // Advances the test clock to the next reconnection attempt and waits for what it leads to.
  void advanceTo(std::chrono::seconds wait) {
    // Splits the wait to catch an attempt that comes too early: for 1 s it moves 999 ms, expects
    // the wait to be still pending, then moves the last 1 ms. The result of the attempt arrives
    // through the event loop, so callers follow up with reach() or a log waiter.
    ASSERT_EQ(testClock.waiting(), 1u) << "a reconnection waits its turn";
    testClock.advance(wait - 1ms);
    EXPECT_EQ(testClock.waiting(), 1u) << "no attempt before the back-off is over";
    testClock.advance(1ms);
  }

  core::TestClock testClock;
  // Built together with the fixture, before SetUp() connects, so the first event is not missed.
  // `core` belongs to the base class and outlives this member, which still needs it to unlisten.
  ConnectionEvents events{core};
  int connectionsBefore = 0;
};

TEST_F(ObsHealing, ALostConnectionFailsItsCallersAndComesBackAfterTheBackOff) {
  struct Case {
    const char* how;
    std::function<void(FakeObs&)> lose;
    const char* waitingEndsWith;
  };
  const std::vector<Case> cases = {
      {"OBS quits", [](FakeObs& f) { f.closeAll(1001); }, "Response channel closed"},
      {"the network drops", [](FakeObs& f) { f.dropAll(); }, "Response channel closed"},
      // Nothing comes back at all: the request runs out of time, then the unanswered ping ends it.
      {"OBS goes silent", [](FakeObs& f) { f.freeze(); }, "Request timed out"},
  };
  // The cases share one link, and each pass has to end connected for the next one to begin. The
  // back-off is 1 s in each pass, which shows that a successful reconnection starts the count of
  // attempts afresh.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Puts a level into the readings, so that the check after the loss has something to see
    // cleared.
    fake.sendEvent("InputVolumeMeters", Json{{"inputs", {{{"inputName", "Mic"}, {"inputLevelsMul", {{0.5}}}}}}});
    Pending waiting;
    waiting.start(*core.record<obs::SharedState>().session, "Lost");
    ASSERT_TRUE(run(fake.until([&] { return !fake.requests.empty() && fake.requests.back().type == "Lost"; })));
    ASSERT_FALSE(core.record<obs::SharedState>().readings->AUDIO_LEVELS.snapshot().empty());
    // Read before the link is broken: the loss is then event before + 1 and the return event
    // before + 2.
    const std::size_t before = events.seen.size();
    connectionsBefore = fake.connections;

    c.lose(fake);
    finish(waiting);
    EXPECT_EQ(waiting.result->error().text, c.waitingEndsWith);
    ASSERT_TRUE(events.reach(before + 1));
    EXPECT_EQ(events.last(), kLostReconnecting);
    auto state = core.record<obs::SharedState>().snapshot();
    EXPECT_FALSE(state.connected);
    EXPECT_TRUE(core.record<obs::SharedState>().readings->AUDIO_LEVELS.snapshot().empty()) << "no meter stays frozen";
    EXPECT_EQ(
        run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetSceneList")).error().text,
        "OBS is not connected");
    EXPECT_EQ(command("get_scenes").json, error("OBS is not connected"));

    advanceTo(1s);
    ASSERT_TRUE(events.reach(before + 2));
    EXPECT_EQ(events.last(), kConnected);
    EXPECT_EQ(fake.connections, connectionsBefore + 1);
    EXPECT_TRUE(core.record<obs::SharedState>().snapshot().connected);
    EXPECT_TRUE(
        run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetCurrentProgramScene")));
  }
}

TEST_F(ObsHealing, ACrashedObsIsTriedAgainWithALongerWaitUntilItIsBack) {
  // Made before the crash, so the line cannot slip by before anyone looks for it.
  testing_support::LogWaiter firstMiss("OBS is not back yet");
  connectionsBefore = fake.connections;
  fake.crash();
  ASSERT_TRUE(events.reach(2));
  EXPECT_EQ(events.last(), kLostReconnecting);

  advanceTo(1s);  // refused: nothing listens
  // The first attempt must have failed before the fake listens again. If the fake came back
  // sooner, that attempt could succeed and the longer second wait would go untested.
  ASSERT_TRUE(firstMiss.wait());
  ASSERT_TRUE(fake.listen());
  advanceTo(2s);
  // Event 3 is the return itself: the connect was 1 and the loss 2, so the failed attempt in
  // between sent no event. It does not count among the fake's connections either, as nothing was
  // listening.
  ASSERT_TRUE(events.reach(3));
  EXPECT_EQ(events.last(), kConnected);
  EXPECT_EQ(fake.connections, connectionsBefore + 1);
  EXPECT_EQ(testClock.waiting(), 0u) << "nothing more to wait for once connected";
}

TEST_F(ObsHealing, RefusalsEndTheLinkForGood) {
  struct Case {
    const char* how;
    std::function<void(FakeObs&)> refuse;
    Json event;
  };
  const std::vector<Case> cases = {
      {"the password changed in OBS", [](FakeObs& f) { f.closeAll(4009, "Authentication failed."); },
       Json{{"connected", false},
            {"reconnecting", false},
            {"error", "OBS refused the password (authentication failed)"}}},
      {"OBS ended the session", [](FakeObs& f) { f.closeAll(4011, "Kicked by the streamer."); },
       Json{{"connected", false},
            {"reconnecting", false},
            {"error", "OBS ended the session (OBS closed the connection with code 4011: Kicked by the streamer.)"}}},
      // OBS went away, and when it is back it no longer takes the password.
      {"a reconnection is refused",
       [](FakeObs& f) {
         // Set before the close, so the reconnection is sure to meet it. The loop below also uses
         // it to tell this case from the two where the refusal comes at once.
         f.refuseIdentify = {4009, "Authentication failed."};
         f.closeAll(1001);
       },
       Json{{"connected", false},
            {"reconnecting", false},
            {"error", "OBS refused the password (authentication failed)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::size_t before = events.seen.size() + 1;  // the connect's own event
    ASSERT_TRUE(connect(fake).ok);
    ASSERT_TRUE(events.reach(before));
    c.refuse(fake);
    if (fake.refuseIdentify) {
      // This case yields two events: the loss at before + 1, then the refusal at before + 2 once
      // the clock has passed the 1 s back-off. The others send their refusal directly as before +
      // 1.
      ASSERT_TRUE(events.reach(before + 1));
      EXPECT_EQ(events.last(), kLostReconnecting);
      testClock.advance(1s);
    }
    ASSERT_TRUE(events.reach(fake.refuseIdentify ? before + 2 : before + 1));
    EXPECT_EQ(events.last(), c.event);
    EXPECT_FALSE(core.record<obs::SharedState>().snapshot().connected);
    const int connections = fake.connections;
    // Far beyond the longest back-off of 30 s, so an attempt that was still planned would show up
    // in the count of connections.
    testClock.advance(10min);
    EXPECT_EQ(testClock.waiting(), 0u);
    EXPECT_EQ(fake.connections, connections) << "no attempt of its own after a refusal";
    fake.refuseIdentify.reset();
  }
}

TEST_F(ObsHealing, DisconnectingOrConnectingElsewhereDuringTheBackOffStopsIt) {
  struct Case {
    const char* how;
    std::function<void()> act;
  };
  FakeObs elsewhere;
  const std::vector<Case> cases = {
      {"disconnect", [&] { ASSERT_EQ(command("disconnect_obs").json, "true"); }},
      {"a connect to another OBS", [&] { ASSERT_TRUE(connect(elsewhere).ok); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::size_t before = events.seen.size() + 1;
    // On the first pass the link from SetUp() is open, and `before` already stands for the loss.
    // After a disconnect the link has to be made again, which adds one event: the reach() below
    // waits for that one, and the increment then moves `before` on to the loss.
    if (!core.record<obs::SharedState>().snapshot().connected) {
      connected();
      ASSERT_TRUE(events.reach(before++));
    }
    fake.closeAll(1001);
    ASSERT_TRUE(events.reach(before));
    ASSERT_EQ(events.last(), kLostReconnecting);
    const int connections = fake.connections;
    c.act();
    testClock.advance(10min);
    EXPECT_EQ(testClock.waiting(), 0u);
    // The abandoned attempt was aimed at this fake, so a connection here would mean that the
    // back-off had survived.
    EXPECT_EQ(fake.connections, connections);
  }
  EXPECT_EQ(core.record<obs::SharedState>().snapshot().port, elsewhere.port());
}

// A record that goes while its reconnection is still in OBS's handshake: the reconnection touches
// nothing of it and lets go of the connection it made.
TEST(ObsRecordLifetime, AReconnectionWhoseRecordWentLetsItsConnectionGo) {
  testing_support::TempHome home;
  core::TestClock clock;
  FakeObs fake;
  // Held by pointer so that the test can destroy the whole program while the reconnection is under
  // way.
  auto core = std::make_unique<app::Program>();
  ASSERT_TRUE(call(*core, "connect_obs", core::json::dump(Json{{"config", fake.config()}})).ok);
  // Set after the first connect, so it slows down just the reconnection. Its Hello is held back
  // for 300 ms, and the program has to go within that time.
  fake.helloDelay = 300ms;
  fake.closeAll(1001);
  ASSERT_TRUE(testing_support::waitUntil([&] { return clock.waiting() == 1; })) << "the back-off before the attempt";
  clock.advance(1s);
  // The second connection is accepted while its Hello is still outstanding, which is the moment
  // the reset below needs.
  ASSERT_TRUE(testing_support::waitUntil([&] { return fake.connections == 2; }));
  // Read after the first link has gone, so the one further disconnection expected below belongs to
  // the reconnection.
  const int disconnections = fake.disconnections;
  core.reset();
  ASSERT_TRUE(testing_support::waitUntil([&] { return fake.identifyFrames.size() == 2; }))
      << "the handshake went on after the record";
  EXPECT_TRUE(testing_support::waitUntil([&] { return fake.disconnections == disconnections + 1; }));
  EXPECT_EQ(clock.waiting(), 0u) << "no further attempt";
}

TEST(ObsBackOff, DoublesFromOneSecondUpToHalfAMinute) {
  std::vector<long> waits;
  // Attempts count from 1. The wait doubles with each one: attempt 5 gives 16 s, and attempt 6
  // would give 32 s but is cut to 30 s.
  for (int attempt = 1; attempt <= 8; ++attempt) waits.push_back(obs::reconnect_delay(attempt).count());
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
}

TEST_F(ObsConnection, RequestsWithoutAConnectionFailAndLeaveNoLogEntry) {
  EXPECT_EQ(
      run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetSceneList")).error().text,
      "OBS is not connected");
  EXPECT_EQ(run(obs::send_obs_request(*core.record<obs::SharedState>().session, "GetSceneList")).error().text,
            "OBS is not connected");
  // The two requests above failed for lack of a connection and so leave the log empty.
  EXPECT_EQ(run(obs::get_obs_diagnostics(core.record<obs::SharedState>())).total_requests, 0u);

  connected();
  ASSERT_TRUE(run(obs::send_obs_request(*core.record<obs::SharedState>().session, "SetCurrentProgramScene",
                                        Json{{"sceneName", "x"}})));
  ASSERT_TRUE(run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetSceneList")));
  auto diagnostics = run(obs::get_obs_diagnostics(core.record<obs::SharedState>()));
  ASSERT_EQ(diagnostics.total_requests, 1u) << "the request sent without waiting is not recorded";
  EXPECT_EQ(diagnostics.recent_activity[0].request_type, "GetSceneList");
  // The fake received both requests, so the single log entry is due to how they were sent and not
  // to one getting lost.
  EXPECT_EQ(fake.requests.size(), 2u);
}

TEST_F(ObsConnection, MeterEventsKeepTheLoudestValueOfEachInput) {
  connected();
  // The loudest value is taken across all channels of an input: 0.5 for "Mic". An empty list gives
  // 0.0. For "Odd" the text and the bare 7 are passed over, which leaves 1. An input without
  // levels or without a name adds no entry.
  fake.sendEvent("InputVolumeMeters",
                 Json{{"inputs",
                       {{{"inputName", "Mic"}, {"inputLevelsMul", {{0.1, 0.2, 0.3}, {0.5, 0.4, 0.05}}}},
                        {{"inputName", "Desktop"}, {"inputLevelsMul", Json::array()}},
                        {{"inputName", "Odd"}, {"inputLevelsMul", {{1, "x"}, 7}}},
                        {{"inputName", "NoLevels"}},
                        {{"inputLevelsMul", {{0.9}}}}}}});
  // Carries the same kind of payload under another event type, so "Other" would turn up if the
  // type were not checked.
  fake.sendEvent("StreamStateChanged", Json{{"inputs", {{{"inputName", "Other"}, {"inputLevelsMul", {{0.7}}}}}}});
  // Frames arrive in order: once this answer is in, the events before it have been read.
  ASSERT_TRUE(
      run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetCurrentProgramScene")));
  auto levels = core.record<obs::SharedState>().readings->AUDIO_LEVELS.snapshot();
  EXPECT_EQ(levels, (std::map<std::string, double>{{"Desktop", 0.0}, {"Mic", 0.5}, {"Odd", 1.0}}));

  fake.sendEvent("InputVolumeMeters",
                 Json{{"inputs", {{{"inputName", "Mic"}}, {{"inputName", "Desktop"}, {"inputLevelsMul", {{0.25}}}}}}});
  ASSERT_TRUE(
      run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetCurrentProgramScene")));
  levels = core.record<obs::SharedState>().readings->AUDIO_LEVELS.snapshot();
  EXPECT_EQ(levels.at("Mic"), 0.5) << "an input without levels keeps its last one";
  EXPECT_EQ(levels.at("Desktop"), 0.25);
}

TEST_F(ObsConnection, OutputStateEventsReachThePageAsOneEvent) {
  std::vector<Json> seen;
  core.events.listen("obs-output-state-changed", [&](const Json& payload) { seen.push_back(payload); });
  connected();
  // Takes Json for both values so that wrong types can be passed in too, as the malformed events
  // below do.
  auto state = [](Json active, Json text) { return Json{{"outputActive", active}, {"outputState", text}}; };
  fake.sendEvent("StreamStateChanged", state(true, "OBS_WEBSOCKET_OUTPUT_STARTED"));
  auto stopped = state(false, "OBS_WEBSOCKET_OUTPUT_STOPPED");
  // The page is told the output, whether it is active, and its state. The expected events compare
  // whole objects, so a path passed on would fail the test.
  stopped["outputPath"] = "/home/streamer/Videos/2026-01-01 20-00-00.mkv";
  fake.sendEvent("RecordStateChanged", stopped);
  fake.sendEvent("ReplayBufferStateChanged", state(false, "OBS_WEBSOCKET_OUTPUT_STARTING"));
  // Malformed ones, and another event of the Outputs category, are not passed on.
  fake.sendEvent("StreamStateChanged", Json{{"outputState", "OBS_WEBSOCKET_OUTPUT_STOPPED"}});
  fake.sendEvent("StreamStateChanged", state("yes", "OBS_WEBSOCKET_OUTPUT_STARTED"));
  fake.sendEvent("RecordStateChanged", state(true, nullptr));
  fake.sendEvent("ReplayBufferSaved", Json{{"savedReplayPath", "/home/streamer/Videos/Replay.mkv"}});
  ASSERT_TRUE(
      run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetCurrentProgramScene")));
  // The answer shows that the earlier frames have been read. The extra turns of the event loop let
  // notifications still queued reach the listener before the list is compared, unwanted ones
  // included.
  ASSERT_TRUE(testing_support::loopTurns());
  EXPECT_EQ(seen, (std::vector<Json>{
                      {{"output", "stream"}, {"active", true}, {"state", "OBS_WEBSOCKET_OUTPUT_STARTED"}},
                      {{"output", "record"}, {"active", false}, {"state", "OBS_WEBSOCKET_OUTPUT_STOPPED"}},
                      {{"output", "replay_buffer"}, {"active", false}, {"state", "OBS_WEBSOCKET_OUTPUT_STARTING"}},
                  }));
}

TEST_F(ObsConnection, TheSceneOnAirReachesThePageWithoutChangingTheSwitchedScene) {
  std::vector<Json> seen;
  core.events.listen("obs-scene-changed", [&](const Json& payload) { seen.push_back(payload); });
  connected();
  // Stands in for a switch made by the program itself. The event below names another scene, so an
  // event handler that wrote this field would be noticed.
  core.record<obs::SharedState>().with([](auto& s) { s.current_scene = "Main"; });
  fake.sendEvent("CurrentProgramSceneChanged", Json{{"sceneName", "BRB"}, {"sceneUuid", "b"}});
  // Malformed ones, and the other events of the Scenes category, are not passed on.
  fake.sendEvent("CurrentProgramSceneChanged", Json{{"sceneUuid", "c"}});
  fake.sendEvent("CurrentProgramSceneChanged", Json{{"sceneName", 7}});
  fake.sendEvent("CurrentPreviewSceneChanged", Json{{"sceneName", "Preview"}});
  fake.sendEvent("SceneCreated", Json{{"sceneName", "New"}, {"isGroup", false}});
  ASSERT_TRUE(
      run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetCurrentProgramScene")));
  ASSERT_TRUE(testing_support::loopTurns());
  // One event out of five gets through, and it keeps just the scene name, without the UUID.
  EXPECT_EQ(seen, (std::vector<Json>{{{"sceneName", "BRB"}}}));
  EXPECT_EQ(core.record<obs::SharedState>().snapshot().current_scene, "Main")
      << "only the program's own switches write it";
}

TEST_F(ObsConnection, DisconnectClearsTheFlagsWithOrWithoutAConnection) {
  testing_support::LogCapture logs;
  // Set by hand with no link open, to show that disconnecting clears the flags and succeeds even
  // when there is nothing to close.
  core.record<obs::SharedState>().with([](auto& s) { s.streaming = s.recording = true; });
  auto reply = command("disconnect_obs");
  EXPECT_EQ(reply.json, "true");
  EXPECT_TRUE(logs.contains("OBS disconnected"));

  connected();
  core.record<obs::SharedState>().with([](auto& s) { s.current_scene = "Main"; });
  reply = command("disconnect_obs");
  EXPECT_EQ(reply.json, "true");
  auto obsState = core.record<obs::SharedState>().snapshot();
  EXPECT_FALSE(obsState.connected || obsState.streaming || obsState.recording);
  // The scene is kept on purpose: disconnecting resets the three flags but not the last scene
  // switched to.
  EXPECT_EQ(obsState.current_scene, "Main");
  EXPECT_TRUE(run(fake.until([&] { return fake.disconnections == 1; })));
  EXPECT_EQ(
      run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetSceneList")).error().text,
      "OBS is not connected");
}

TEST_F(ObsConnection, ExitCleanupClosesAStoredConnectionOnly) {
  connected();
  {
    testing_support::LogCapture logs;
    // Closes the socket but leaves `connected` set, unlike the disconnect command, which clears it
    // and forgets the saved connection.
    run(obs::cleanup_obs_connection(*core.record<obs::SharedState>().session));
    EXPECT_TRUE(logs.contains("[OBS] ✅ WebSocket connection closed on shutdown"));
  }
  EXPECT_TRUE(run(fake.until([&] { return fake.disconnections == 1; })));
  EXPECT_TRUE(core.record<obs::SharedState>().snapshot().connected) << "the next start restores the connection";
  // A fresh capture, begun after the block above has ended, so it holds nothing of the first
  // cleanup. The second call finds no connection left and must stay silent.
  testing_support::LogCapture logs;
  run(obs::cleanup_obs_connection(*core.record<obs::SharedState>().session));
  EXPECT_FALSE(logs.contains("[OBS]"));
}

// The fake itself: OBS closes a connection that sends a request before it identified.
TEST_F(ObsConnection, FakeClosesARequestBeforeIdentifiedWith4007) {
  // A bare socket, because the program's own client identifies before it sends requests and could
  // not produce this order.
  QWebSocket raw;
  ASSERT_TRUE(run(qCoro(raw).open(QUrl(QString("ws://127.0.0.1:%1").arg(fake.port())), 5s)));
  raw.sendTextMessage(R"({"op":6,"d":{"requestType":"GetVersion","requestId":"1"}})");
  ASSERT_TRUE(run(fake.until([&] { return fake.disconnections == 1; })));
  EXPECT_EQ(fake.closeCodesSent, (std::vector<int>{4007}));
}

}  // namespace

TEST_F(ObsConnection, DisconnectForgetsTheSavedConnectionAndItsPassword) {
  FakeObs locked("supersecretpassword");
  ASSERT_TRUE(connect(locked, "supersecretpassword").ok);
  // Runs secrets::settled() to its end before reading, so the lookup does not race with a write or
  // removal still in progress. It looks the entry up anew on each call, which lets it serve both
  // before and after the disconnect.
  auto stored = [] {
    testing_support::run(secrets::settled());
    return secrets::current()->get("corvuline", "obs_config.json:password");
  };
  ASSERT_EQ(stored().value, "supersecretpassword");
  ASSERT_EQ(command("disconnect_obs").json, "true");
  EXPECT_FALSE(std::filesystem::exists(storage::get_data_dir() / "obs_config.json"));
  // The password is kept in the secret store apart from the connection file, so the missing file
  // alone would not prove that it was removed.
  EXPECT_EQ(stored().status, secrets::Status::NotFound);
}
