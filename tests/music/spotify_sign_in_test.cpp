// Spotify sign-in: the PKCE values and the authorize address, the code exchange against the
// loopback accounts service, the one-step road's listener byte for byte, and its waits on the
// test clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>

#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "peers/spotify/callback.h"
#include "features/spotify/account.h"
#include "core/clock.h"
#include "support/spotify_rig.h"
#include "support/stub_opener.h"

namespace {

using testing_support::run;
using testing_support::slurp;
using testing_support::SpotifyRig;
using testing_support::waitUntil;

// The tests compare this text whole, and the command's reply is the same text as a JSON string, so
// its wording has to change here and in the sign-in code together.
const std::string kNotConfigured = "Spotify Client ID not configured. Please set up your Spotify app.";

// ---- PKCE and the authorize address ----------------------------------------------------------

TEST(SpotifyPkce, ChallengeAndRandomValuesHaveTheirForm) {
  // RFC 7636, Appendix B.
  EXPECT_EQ(spotify::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The unpadded base64url alphabet. regex_match has to cover the whole text, so a "+", a "/" or a
  // closing "=" fails the test.
  const std::regex base64url("[A-Za-z0-9_-]+");
  const auto verifier = spotify::randomText(64), state = spotify::randomText(16);
  // The argument counts bytes, and each character carries six bits: 64 bytes are 512 bits, which
  // need 86 characters, and 16 bytes are 128 bits, which need 22. The challenge is a SHA-256
  // digest of 32 bytes, so it has 43 characters whatever the verifier's length.
  EXPECT_EQ(verifier.size(), 86u);
  EXPECT_EQ(state.size(), 22u);
  EXPECT_EQ(spotify::codeChallenge(verifier).size(), 43u);
  EXPECT_TRUE(std::regex_match(verifier, base64url) && std::regex_match(state, base64url));
  EXPECT_NE(spotify::randomText(64), verifier);
}

TEST(SpotifySignIn, AuthorizeAddressCarriesTheEncodedValuesAndStoresTheId) {
  SpotifyRig rig;
  auto url = run(spotify::get_spotify_auth_url("my app/id", rig.spotify()));
  ASSERT_TRUE(url) << url.error();
  // The state and the verifier are random, so the expected address is built from what the call
  // stored. The address carries only the verifier's challenge; the verifier itself stays in
  // PKCE_STATE until the exchange.
  const auto& pkce = *rig.spotify().PKCE_STATE;
  EXPECT_EQ(*url, rig.fake.accountsUrl() +
                      "/authorize?client_id=my%20app%2Fid&response_type=code"
                      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A19847%2Fcallback"
                      "&scope=user-read-currently-playing%20user-read-playback-state%20user-modify-playback-state"
                      "%20user-read-private&state=" +
                      pkce.state +
                      "&code_challenge_method=S256&code_challenge=" + spotify::codeChallenge(pkce.verifier));
  // The identifier is stored as given. The encoding, with a space as %20 and a slash as %2F,
  // belongs to the address alone.
  EXPECT_EQ(run(spotify::get_spotify_client_id(rig.spotify())), "my app/id");
  EXPECT_NE(slurp(rig.file()).find(R"("clientId": "my app/id")"), std::string::npos);

  // A copy, because `pkce` refers into PKCE_STATE and is no record of the old values once the next
  // call has replaced them.
  const auto first = pkce;
  // The same client id still gets a new state and a new verifier, so a redirect from an earlier
  // address no longer matches.
  ASSERT_TRUE(run(spotify::get_spotify_auth_url("my app/id", rig.spotify())));
  EXPECT_NE(rig.spotify().PKCE_STATE->state, first.state);
  EXPECT_NE(rig.spotify().PKCE_STATE->verifier, first.verifier);
}

TEST(SpotifySignIn, AWantingClientIdChangesNothing) {
  SpotifyRig rig;
  // An absent id, an empty one and the placeholder all count as not configured.
  for (const auto& id : std::vector<std::optional<std::string>>{std::nullopt, "", "YOUR_SPOTIFY_CLIENT_ID_HERE"}) {
    auto url = run(spotify::get_spotify_auth_url(id, rig.spotify()));
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().text, kNotConfigured);
  }
  // The id is checked before anything is made or written: no PKCE values are left behind, and the
  // settings file does not come into being.
  EXPECT_FALSE(rig.spotify().PKCE_STATE);
  EXPECT_FALSE(std::filesystem::exists(rig.file()));
  EXPECT_FALSE(spotify::is_spotify_configured());
  // The page's call: "clientId" left out is the built-in placeholder.
  EXPECT_EQ(testing_support::call(*rig.core, "get_spotify_auth_url").json, "\"" + kNotConfigured + "\"");
}

// ---- the code exchange -----------------------------------------------------------------------

TEST(SpotifySignIn, ExchangeNeedsTheLatestStateAndSpendsIt) {
  SpotifyRig rig;
  // True only for this one error. A success or a different failure counts as not refused, so an
  // exchange that got past the state check and failed later cannot pass for a refusal.
  auto refused = [&](const std::string& state) {
    auto got = run(spotify::spotify_exchange_code("some-code", state, rig.spotify()));
    return !got && got.error().text == "Invalid state parameter";
  };
  EXPECT_TRUE(refused("anything"));  // no address made yet
  auto url = run(spotify::get_spotify_auth_url("test-client", rig.spotify()));
  ASSERT_TRUE(url);
  // The rig plays the browser: it takes the authorize address and gives back the redirect, whose
  // query holds the code and the state.
  const auto back = rig.authorize(*url);
  ASSERT_TRUE(back.starts_with("http://127.0.0.1:19847/callback?")) << back;
  const auto code = SpotifyRig::queryValue(back, "code"), state = SpotifyRig::queryValue(back, "state");
  EXPECT_EQ(state, rig.spotify().PKCE_STATE->state);
  // Wrong states are turned away before any request to the token address, and they do not spend
  // the stored values: the right state still works further down.
  EXPECT_TRUE(refused(""));
  EXPECT_TRUE(refused(state + "x"));
  EXPECT_TRUE(rig.fake.requests("/api/token").empty());

  // Taken before the exchange, which spends PKCE_STATE; afterwards there would be nothing to
  // compare the sent verifier with.
  const auto verifier = rig.spotify().PKCE_STATE->verifier;
  auto signedIn = run(spotify::spotify_exchange_code(code, state, rig.spotify()));
  ASSERT_TRUE(signedIn) << signedIn.error();
  EXPECT_TRUE(signedIn->connected);
  EXPECT_EQ(signedIn->userName, "Nightjar Streams");
  const auto sent = rig.fake.requests("/api/token");
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<std::pair<std::string, std::string>> form = {{"grant_type", "authorization_code"},
                                                                 {"code", code},
                                                                 {"redirect_uri", "http://127.0.0.1:19847/callback"},
                                                                 {"client_id", "test-client"},
                                                                 {"code_verifier", verifier}};
  // Compared as a list of pairs, so the order of the fields counts too, and an extra field would
  // fail. The verifier travels in plain form here, so that the service can match it with the
  // challenge from the address.
  EXPECT_EQ(sent[0].form, form);
  // The same state that has just succeeded is refused the second time, so a redirect cannot be
  // replayed.
  EXPECT_TRUE(refused(state));
  EXPECT_TRUE(run(spotify::is_spotify_connected(rig.spotify())));
  // The pages heard of the sign-in with what get_spotify_state answers, and hear of the sign-out.
  const auto told = rig.spotify().status.last();
  ASSERT_TRUE(told);
  EXPECT_EQ(*told, core::json::write(*signedIn));
  ASSERT_TRUE(run(spotify::disconnect_spotify(rig.spotify())));
  EXPECT_EQ(rig.spotify().status.last(), core::json::write(spotify::SpotifyState{}));
}

TEST(SpotifySignIn, ExchangeFailuresSayWhatWentWrong) {
  struct Case {
    int status;  // 0: the answer never comes
    std::string body;
    std::string error;
  };
  // A refusal by the service is quoted with its whole body. An answer with status 200 but no
  // refresh token fails as well, although it holds an access token, and nothing of it is kept.
  const std::vector<Case> cases = {
      {400, R"({"error":"invalid_grant","error_description":"Invalid authorization code"})",
       R"(Token exchange failed: {"error":"invalid_grant","error_description":"Invalid authorization code"})"},
      {200, R"({"access_token":"BQ-secret","expires_in":3600})",
       "Failed to parse token response: missing field `refresh_token`"},
      {0, "", "Token request failed: the connection closed before the answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // A new rig for each case, so the single token request and the signed-out state cannot come
    // from the case before.
    SpotifyRig rig;
    rig.fake.answer("/api/token", c.status, c.body);
    auto got = rig.signIn();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, c.error);
    // Sent once, never again, and nothing stored.
    EXPECT_EQ(rig.fake.requests("/api/token").size(), 1u);
    EXPECT_FALSE(run(spotify::is_spotify_connected(rig.spotify())));
  }
  SpotifyRig rig;
  // The comma between the two members is missing, so the answer holds a token but is not valid
  // JSON. The parser's own words may follow the prefix, but they must not quote the answer, or the
  // access token would end up in an error message.
  rig.fake.answer("/api/token", 200, R"({"access_token":"BQ-secret" "expires_in":1})");
  auto got = rig.signIn();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text.starts_with("Failed to parse token response: ")) << got.error();
  EXPECT_EQ(got.error().text.find("BQ-secret"), std::string::npos) << got.error();
}

// ---- the listener ----------------------------------------------------------------------------

TEST(SpotifyCallback, RequestsGiveTheirOutcome) {
  struct Case {
    // A request may lack its version, as "GET /callback?code=x=y&state=s" does; it then needs no
    // Host, and neither does HTTP/1.0.
    std::string request;
    std::string outcome;  // "code|state" or the failure
  };
  // The last `code` wins, a value ends at a second "=", "+" stays a plus, and bytes that are not
  // UTF-8 decode to an empty value. An empty value still counts as present, while `code` without
  // "=" does not. The path is matched by its beginning, so /callbacks/more passes. An `error`
  // beats a code and state beside it, and a wrong path is reported before a missing Host.
  const std::vector<Case> cases = {
      {"GET /callback?code=abc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1:19847\r\n\r\n", "abc|xyz"},
      {"GET\t /callback?state=s&code=a%20b%2Bc+d HTTP/1.0", "a b+c+d|s"},
      // Methods are case-sensitive, and HTTP/1.1 names its Host (in any case).
      {"BREW\t /callback?state=s&code=a%20b%2Bc+d HTTP/1.1", "Unsupported method in callback"},
      {"get /callback?code=c&state=s HTTP/1.1\r\nHost: 127.0.0.1:19847\r\n\r\n", "Unsupported method in callback"},
      {"GET /callback?code=c&state=s HTTP/1.1\r\n\r\n", "Missing Host in callback"},
      {"GET /callback?code=c&state=s HTTP/1.1\r\nhost: 127.0.0.1:19847\r\n\r\n", "c|s"},
      {"GET /callback?code=a=b=c&state=s&code=later", "later|s"},
      {"GET /callback?code=x=y&state=s", "x|s"},
      {"GET /callback?code=&state=", "|"},
      {"GET /callback?code=%FF&state=s", "|s"},
      {"GET /callbacks/more?code=c&state=s", "c|s"},
      {"GET /callback?code&state=s", "Missing code or state in callback"},
      {"GET /callback?x=1?code=c&state=s", "Missing code or state in callback"},
      {"GET /callback", "Missing code or state in callback"},
      {"GET /callback?code=c&state=s&error=%3Cb%3E%26no", "Spotify authorization denied: <b>&no"},
      {"GET /favicon.ico HTTP/1.1\r\n", "Invalid callback path"},
      {"GET\r\n/callback?code=c&state=s", "Invalid callback path"},
      {"", "Invalid callback path"},
  };
  for (const auto& c : cases) {
    auto got = spotify::callbackOutcome(c.request);
    EXPECT_EQ(got ? got->code + "|" + got->state : got.error().text, c.outcome) << c.request;
  }
}

TEST(SpotifyCallback, AnswersArePagesWithTheirLengthInBytes) {
  const auto ok = spotify::callbackAnswer(spotify::CallbackCode{"c", "s"});
  // The outcome holds the decoded text <b>'"&, and the page has to escape it again, because anyone
  // who can call the address chooses these characters.
  const auto denied = spotify::callbackAnswer(spotify::callbackOutcome("GET /callback?error=%3Cb%3E'%22%26"));
  const auto unknown = spotify::callbackAnswer(spotify::callbackOutcome("get /callback?code=c&state=s"));
  // The first pair spells out std::string because the list's type is deduced from it; the braced
  // pairs after it only convert.
  for (const auto& [answer, status] :
       {std::pair{ok, std::string("200 OK")}, {denied, "400 Bad Request"}, {unknown, "501 Not Implemented"}}) {
    const auto split = answer.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    // Four characters further on, past the blank line. The length is counted in bytes: the ✓ and
    // the ✗ take three each in UTF-8, so a count of characters would make the browser cut the page
    // short.
    const auto body = answer.substr(split + 4);
    EXPECT_EQ(answer.substr(0, split + 4), "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(body.starts_with("<!DOCTYPE html>"));
  }
  EXPECT_NE(ok.find("<title>Spotify Connected</title>"), std::string::npos);
  EXPECT_NE(ok.find("✓"), std::string::npos);
  EXPECT_NE(denied.find("<p>Spotify authorization denied: &lt;b&gt;&#39;&quot;&amp;</p>"), std::string::npos);
  EXPECT_NE(denied.find("✗"), std::string::npos);
}

// Port 0 lets the system pick. The probe closes when the function returns, so the caller can
// listen on the port itself.
std::uint16_t freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Connects, sends `request`, and reads until the other side closes (on a thread of its own, so
// that the listener's event loop keeps turning).
std::future<std::string> browse(std::uint16_t port, std::string request) {
  // The async policy is needed: a deferred call would not connect until get(), while the test is
  // still waiting for the server to finish. The port and the request are captured by value,
  // because the thread outlives this call.
  return std::async(std::launch::async, [port, request] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    // A refused connection is not tried again and gives an empty text, so the listener has to be
    // up before browse is called.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      char buf[4096];
      // Ends when the server closes the connection or the read fails; the answer's length is not
      // looked at.
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got;
  });
}

TEST(SpotifyCallback, ServesOneConnectionAndHandsOverWhatItBrought) {
  const auto port = freePort();
  auto [sender, receiver] = spotify::CallbackChannel::make();
  auto slot = std::make_shared<spotify::CallbackSlot>();
  // The slot owns the sending end from here on, and the test keeps the receiving end to see what
  // the server hands over.
  slot->sender = std::move(sender);
  auto serving = spotify::run_callback_server(port, slot);
  const std::string request = "GET /callback?code=the%20code&state=st HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  auto answer = browse(port, request);
  auto ended = run(std::move(serving));
  EXPECT_TRUE(ended) << ended.error();
  EXPECT_EQ(answer.get(), spotify::callbackAnswer(spotify::callbackOutcome(request)));
  using Received = std::optional<std::optional<spotify::CallbackOutcome>>;
  // The receiver is passed as a parameter, not captured: parameters move into the coroutine's
  // frame and live as long as it does, while captures belong to the lambda object.
  auto got = run([](spotify::CallbackChannel::Receiver rx) -> QCoro::Task<Received> {
    co_return co_await rx;
  }(std::move(receiver)));
  ASSERT_TRUE(got && *got && **got);
  EXPECT_EQ((**got)->code, "the code");
  // One connection only: the port is free again.
  QTcpServer again;
  EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));
}

// ---- the one-step road -----------------------------------------------------------------------

TEST(SpotifyConnect, ThePlaceholderEndsItBeforeAnyListener) {
  SpotifyRig rig;
  auto got = run(spotify::spotify_connect(rig.spotify()));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, kNotConfigured);
  EXPECT_FALSE(rig.spotify().CALLBACK_SERVER_RUNNING);
  QTcpServer port;
  // Listening here succeeds only if the refused sign-in left nothing on the real callback port, so
  // this test needs that port free on the machine.
  EXPECT_TRUE(port.listen(QHostAddress::LocalHost, spotify::kCallbackPort));
}

TEST(SpotifyConnect, CatchesTheRedirectOrGivesUpAfterItsWait) {
  SpotifyRig rig;
  testing_support::StubOpener browser(rig.home.path());
  core::TestClock clock;
  const auto port = freePort();
  // The URLs the browser was given so far (the event loop turns meanwhile).
  auto opened = [&](std::size_t count) {
    std::vector<std::string> urls;
    waitUntil([&] {
      urls.clear();
      // The record holds everything since the start, one address to a line as "[address]", so the
      // list is rebuilt on each turn and the two brackets are cut off. If the wanted address does
      // not come in time, the result is empty.
      std::istringstream lines(browser.recorded());
      for (std::string line; std::getline(lines, line);)
        if (line.starts_with("[")) urls.push_back(line.substr(1, line.size() - 2));
      return urls.size() >= count;
    });
    return urls.size() >= count ? urls[count - 1] : std::string();
  };
  auto connecting = spotify::connectWith(rig.spotify(), "test-client", port, spotify::kCallbackWait);
  const auto url = opened(1);
  // The second attempt gets a free port of its own, so its refusal can only come from the sign-in
  // still under way and not from a busy port.
  auto second = run(spotify::connectWith(rig.spotify(), "test-client", freePort(), spotify::kCallbackWait));
  EXPECT_EQ(second ? "" : second.error().text, "OAuth flow already in progress");
  // The browser: the authorize page, then the redirect it was given, at the listener's port.
  const auto back = rig.authorize(url);
  ASSERT_FALSE(back.empty()) << url;
  // Only the path and query of the redirect are used. The connection goes to `port`, where this
  // test's listener is, whatever port the redirect names.
  auto page = browse(
      port, fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", back.substr(back.find("/callback")), port));
  auto signedIn = run(std::move(connecting));
  ASSERT_TRUE(signedIn) << signedIn.error();
  EXPECT_EQ(signedIn->userName, "Nightjar Streams");
  EXPECT_TRUE(page.get().starts_with("HTTP/1.1 200 OK\r\n"));
  // The flag may fall a little after the sign-in has returned, so the test waits for it. The next
  // attempt would otherwise be refused as already in progress.
  EXPECT_TRUE(waitUntil([&] { return !rig.spotify().CALLBACK_SERVER_RUNNING; }));

  // Nobody comes back: after five minutes on the clock the listener goes.
  auto waiting = spotify::connectWith(rig.spotify(), "test-client", port, spotify::kCallbackWait);
  // The second address shows that the new attempt has got as far as the browser before the clock
  // moves.
  ASSERT_FALSE(opened(2).empty());
  clock.advance(spotify::kCallbackWait);
  auto timedOut = run(std::move(waiting));
  EXPECT_EQ(timedOut ? "" : timedOut.error().text, "OAuth timed out - please try again");
  // Each turn tries with a new server that closes again at once, so the probe does not hold the
  // port itself.
  EXPECT_TRUE(waitUntil([&] {
    QTcpServer free;
    return !rig.spotify().CALLBACK_SERVER_RUNNING && free.listen(QHostAddress::LocalHost, port);
  }));
}

}  // namespace
