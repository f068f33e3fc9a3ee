// Every peer the program reaches over TLS, run over TLS: a TLS front on the peer's loopback fake
// shows a certificate for "localhost". Signed by the test's own authority, which the program
// trusts beside the system's through the test-only setting, each peer's client works; signed by
// an authority the program does not know, the handshake is refused and nothing reaches the peer.
#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/tls.h"
#include "fakes/eventsub/server.h"
#include "fakes/model_hub/server.h"
#include "fakes/tls/front.h"
#include "fakes/youtube/server.h"
#include "features/spotify/playback.h"
#include "peers/youtube/client.h"
#include "features/eventsub/state.h"
#include "support/certificates.h"
#include "support/helix_rig.h"
#include "support/speech_rig.h"
#include "support/spotify_rig.h"
#include "support/support.h"

namespace {

using core::json::Json;
using fakes::TlsFront;
using testing_support::run;
using testing_support::waitUntil;

// An environment variable for the length of a scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedVariable() { unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// What one use of a peer came to.
struct Outcome {
  bool worked = false;
  std::string detail;       // the failure's text, or what worked
  std::size_t reached = 0;  // requests (or connections) the peer's fake saw
  int passed = 0;           // connections the front passed on, their handshake done
};

struct Peer {
  std::string name;
  // Serves the peer's fake through a TLS front showing `identity`, and uses it once as the program does.
  std::function<Outcome(const TlsFront::Identity& identity)> use;
};

Outcome fromReply(const std::string& outcome, std::size_t reached, const TlsFront& front) {
  return Outcome{outcome.starts_with("ok: "), outcome, reached, front.passed()};
}

Outcome helix(const TlsFront::Identity& identity) {
  testing_support::TempHome home;
  testing_support::HelixRig rig;
  TlsFront tls(identity, static_cast<quint16>(QUrl(QString::fromStdString(rig.fake.baseUrl())).port()));
  ScopedVariable helixAt("CORVULINE_HELIX_URL", tls.url("https"));
  auto outcome = rig.outcome("get_channel_info");
  return fromReply(outcome, rig.fake.requests().size(), tls);
}

Outcome eventSub(const TlsFront::Identity& identity) {
  core::TestClock clock;
  testing_support::TempHome home;
  testing_support::LogCapture log;
  fakes::EventSubFake eventsub;
  testing_support::HelixRig rig;  // Helix in the clear: only the websocket is under test here
  rig.fake.eventsub().attach(eventsub.sessions());
  TlsFront tls(identity, eventsub.port());
  ScopedVariable eventsubAt("CORVULINE_EVENTSUB_URL", tls.url("wss", "/ws"));
  auto& state = rig.core.record<eventsub::State>();
  Outcome out;
  if (auto started = rig.outcome("start_eventsub"); started != "ok: true") out.detail = started;
  waitUntil([&] { return log.contains("Connected and subscribed") || log.contains("[EventSub] Failed to start"); });
  out.worked = state.EVENTSUB_CONNECTED;
  for (const auto& line : log.lines())
    if (line.find("Failed to start") != std::string::npos || line.find("Connected and subscribed") != std::string::npos)
      out.detail = line;
  out.reached = static_cast<std::size_t>(eventsub.connections);
  out.passed = tls.passed();
  if (state.EVENTSUB_CONNECTED) {
    eventsub.closeAll(1000);
    EXPECT_TRUE(waitUntil([&] { return log.contains("Connection ended"); }));
  }
  return out;
}

Outcome youTube(const TlsFront::Identity& identity) {
  fakes::YouTubeFake fake;
  fake.addKey("key-1");
  fake.addChannel("UCstreamer0000000000000a", "streamer");
  TlsFront tls(identity, static_cast<quint16>(fake.port()));
  ScopedVariable youtubeAt("CORVULINE_YOUTUBE_URL", tls.url("https", "/youtube/v3"));
  auto channel = run(youtube::resolve_youtube_handle("key-1", "streamer"));
  return Outcome{channel && *channel == "UCstreamer0000000000000a", channel ? *channel : channel.error().text,
                 fake.requests().size(), tls.passed()};
}

Outcome modelHub(const TlsFront::Identity& identity) {
  std::vector<std::string> events;  // outlives the core that adds to it
  testing_support::SpeechRig rig;
  fakes::ModelHub hub;
  hub.publishFolder("openai/whisper-tiny", testing_support::testModel("en-f16").string());
  TlsFront tls(identity, static_cast<quint16>(QUrl(QString::fromStdString(hub.url())).port()));
  hub.setStoreOrigin(tls.url("https"));
  ScopedVariable hubAt("CORVULINE_MODEL_HUB_URL", tls.url("https"));
  for (const char* name : {"model-download-complete", "model-download-error"}) {
    std::string event = name;
    rig.core.events.listen(event,
                           [&events, event](const Json& payload) { events.push_back(event + " " + payload.dump()); });
  }
  auto asked = testing_support::call(rig.core, "download_model", R"({"modelSize":"tiny"})");
  Outcome out{false, asked.json, 0};
  if (asked.ok && waitUntil([&] { return !events.empty(); }, std::chrono::seconds(30))) {
    out.worked = events.front().starts_with("model-download-complete");
    out.detail = events.front();
  }
  out.reached = hub.requests().size();
  out.passed = tls.passed();
  return out;
}

Outcome spotifyApi(const TlsFront::Identity& identity) {
  testing_support::SpotifyRig rig;
  core::TestClock clock;
  TlsFront tls(identity, static_cast<quint16>(rig.fake.port()));
  ScopedVariable accountsAt("CORVULINE_SPOTIFY_ACCOUNTS_URL", tls.url("https"));
  ScopedVariable apiAt("CORVULINE_SPOTIFY_API_URL", tls.url("https", "/v1"));
  // An expired token: the call refreshes it at the accounts service, then asks the Web API.
  rig.signedInBefore(spotify::nowSeconds() - 1);
  auto queue = run(spotify::get_spotify_queue(rig.spotify()));
  return Outcome{queue.has_value(), queue ? "the queue" : queue.error().text, rig.fake.requests().size(), tls.passed()};
}

class TlsPeers : public ::testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    trusted = testing_support::makeCertificates(trustedDir.path().toStdString(), "localhost");
    stranger = testing_support::makeCertificates(strangerDir.path().toStdString(), "localhost");
    setenv(core::tls::kTestCaVariable, trusted.authority.c_str(), 1);
  }
  void TearDown() override { unsetenv(core::tls::kTestCaVariable); }

  QTemporaryDir trustedDir, strangerDir;
  testing_support::TestCertificates trusted, stranger;
};

TEST_P(TlsPeers, WorksWithTheTestAuthoritysCertificateAndSendsNothingPastAStrangersOne) {
  const Peer& peer = GetParam();
  const auto good = peer.use({trusted.certificate, trusted.key});
  EXPECT_TRUE(good.worked) << good.detail;
  EXPECT_GT(good.reached, 0u);
  EXPECT_GT(good.passed, 0);

  const auto refused = peer.use({stranger.certificate, stranger.key});
  EXPECT_FALSE(refused.worked) << refused.detail;
  EXPECT_FALSE(refused.detail.empty());
  EXPECT_EQ(refused.passed, 0) << refused.detail;
  EXPECT_EQ(refused.reached, 0u) << "nothing went past the handshake";
}

INSTANTIATE_TEST_SUITE_P(Peers, TlsPeers,
                         ::testing::Values(Peer{"Helix", helix}, Peer{"EventSub", eventSub}, Peer{"YouTube", youTube},
                                           Peer{"ModelHub", modelHub}, Peer{"Spotify", spotifyApi}),
                         [](const auto& info) { return info.param.name; });

// The trust every TLS client is given: the test authority beside the system's, never instead of
// them, and the peer verified whatever the setting holds.
TEST(TlsTrust, TheTestAuthorityIsAddedToTheSystemsAndVerificationStaysOn) {
  const auto system = QSslConfiguration::systemCaCertificates();
  const auto trusts = [](const QSslConfiguration& config, const QSslCertificate& certificate) {
    return config.caCertificates().contains(certificate);
  };
  QTemporaryDir dir;
  const auto certs = testing_support::makeCertificates(dir.path().toStdString(), "localhost");
  const auto authority = QSslCertificate::fromPath(QString::fromStdString(certs.authority.string()));
  ASSERT_EQ(authority.size(), 1);

  struct Case {
    const char* name;
    std::optional<std::string> variable;
    bool testAuthority;
  };
  const Case cases[] = {
      {"unset", std::nullopt, false},
      {"the authority's file", certs.authority.string(), true},
      {"a file that is not there", (dir.path() + "/missing.pem").toStdString(), false},
      {"a file with no certificate", certs.key.string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.variable) setenv(core::tls::kTestCaVariable, c.variable->c_str(), 1);
    else unsetenv(core::tls::kTestCaVariable);
    const auto config = core::tls::clientConfiguration();
    EXPECT_EQ(config.peerVerifyMode(), QSslSocket::VerifyPeer);
    EXPECT_EQ(trusts(config, authority[0]), c.testAuthority);
    if (c.testAuthority) {
      for (const auto& certificate : system) EXPECT_TRUE(trusts(config, certificate)) << "the system's stay trusted";
    }
  }
  unsetenv(core::tls::kTestCaVariable);
}

}  // namespace
