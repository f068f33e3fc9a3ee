// Spotify's stored sign-in and its token refresh on the test clock, and the Web API commands,
// against the loopback accounts service and Web API.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "features/spotify/playback.h"
#include "core/clock.h"
#include "core/wall_clock.h"
#include "support/spotify_rig.h"
#include "support/status_events.h"

namespace {

using testing_support::call;
using testing_support::run;
using testing_support::slurp;
using testing_support::SpotifyRig;
using testing_support::waitUntil;

// Follows a Spotify sign-in from its file through the token refresh to the Web API commands. A
// test builds a rig with its own program and loopback service, and gets signed in either by
// signIn(), which goes through the service's token exchange, or by signedInBefore(), which sets up
// old tokens with a chosen expiry. Commands then run by name or as tasks, and the test looks at
// their answers, at the requests the service saw, and at what the file and the credential store
// hold. Where expiry matters a test clock is made first, since the expiry is counted from its
// time.
const std::string kNotConnected = R"({"connected":false,"userName":null,"userImage":null,"nowPlaying":null})";

// Moves the test clock to the middle of a wall-clock second, so that whole seconds computed now
// and a moment later agree.
void midSecond(core::TestClock& clock) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(core::wallNow().time_since_epoch()).count();
  // With 200 ms into the second this moves 1300 % 1000 = 300 ms, with 700 it moves 800, and with
  // 500 nothing: each ends at half a second. Starting from 1500 instead of 500 keeps the
  // difference from going negative.
  clock.advance(std::chrono::milliseconds((1500 - ms % 1000) % 1000));
}

// ---- the file --------------------------------------------------------------------------------

TEST(SpotifyCredentials, LoadsWhatTheFileHolds) {
  struct Case {
    const char* file;  // nullptr: no file
    std::string connected, clientId;
  };
  // An access token makes a sign-in even with no refresh token and an empty clientId, which is
  // reported as null. The fourth file has both tokens but no clientId and counts as signed out, as
  // do a clientId of the wrong type and a text that isn't JSON.
  const std::vector<Case> cases = {
      {nullptr, "false", "null"},
      {R"({"clientId":"abc"})", "false", "\"abc\""},
      {R"({"clientId":"","accessToken":"BQ","refreshToken":null})", "true", "null"},
      {R"({"accessToken":"BQ","refreshToken":"AQ","expiresAt":1})", "false", "null"},
      {R"({"clientId":5})", "false", "null"},
      {"not json", "false", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    SpotifyRig rig;
    // The rig's program already exists when the file is written, and its answers still follow the
    // file: the record is read at first use, so the file has to be there before the first command.
    if (c.file) testing_support::put(rig.file(), c.file);
    EXPECT_EQ(call(*rig.core, "is_spotify_connected").json, c.connected);
    EXPECT_EQ(call(*rig.core, "get_spotify_client_id").json, c.clientId);
  }
}

TEST(SpotifyCredentials, TheFileIsOwnerOnlyInKeyOrderWithTheTokensInTheStore) {
  SpotifyRig rig;
  core::TestClock clock;
  midSecond(clock);
  testing_support::LogCapture log;
  ASSERT_TRUE(rig.signIn());
  // Writes to the credential store finish on their own time; without this wait the file and the
  // store could be read too early.
  run(secrets::settled());
  // The service's tokens last 3600 seconds. midSecond above keeps this sum equal to the one made
  // during the sign-in, a moment earlier.
  const auto expiresAt = spotify::nowSeconds() + 3600;
  // An empty token in the file means that the real one is in the credential store. After the
  // disconnect below the same keys are null, which means there is none.
  EXPECT_EQ(slurp(rig.file()),
            "{\n  \"clientId\": \"test-client\",\n  \"accessToken\": \"\",\n  \"refreshToken\": \"\",\n"
            "  \"expiresAt\": " +
                std::to_string(expiresAt) + "\n}");
  struct stat st {};
  ASSERT_EQ(::stat(rig.file().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto access = rig.stored("accessToken"), refresh = rig.stored("refreshToken");
  ASSERT_TRUE(access && refresh);
  EXPECT_TRUE(access->ends_with("-fake-access") && refresh->ends_with("-fake-refresh"));

  // A later run finds the tokens through the store and uses them.
  rig.core = std::make_unique<app::Program>();
  // The token is still an hour from its expiry, so it comes back as stored, with no refresh.
  EXPECT_EQ(run(spotify::refresh_token_if_needed(rig.spotify())).value_or(""), *access);
  auto state = run(spotify::get_spotify_state(rig.spotify()));
  EXPECT_TRUE(state.connected);

  ASSERT_EQ(call(*rig.core, "disconnect_spotify").json, "null");
  run(secrets::settled());
  EXPECT_EQ(
      slurp(rig.file()),
      "{\n  \"clientId\": \"test-client\",\n  \"accessToken\": null,\n  \"refreshToken\": null,\n  \"expiresAt\": null\n}");
  EXPECT_FALSE(rig.stored("accessToken") || rig.stored("refreshToken"));
  EXPECT_EQ(call(*rig.core, "get_spotify_client_id").json, "\"test-client\"");
  // The capture has run since before the sign-in, so this covers the sign-in, the second run and
  // the disconnect.
  for (const auto& line : log.lines())
    EXPECT_TRUE(line.find(*access) == std::string::npos && line.find(*refresh) == std::string::npos) << line;
  EXPECT_TRUE(log.contains("[Spotify] Disconnected"));
}

// ---- the refresh -----------------------------------------------------------------------------

TEST(SpotifyRefresh, RefreshesOnlyWithinAMinuteOfTheExpiry) {
  struct Case {
    std::optional<std::int64_t> left;  // seconds before the expiry; none: no expiry known
    std::size_t requests;
  };
  // The edge is 60 seconds: with 61 left the token is used as it is, with 60 it is refreshed. A
  // past expiry and an unknown one both count as due.
  for (const auto& c : std::vector<Case>{{61, 0}, {60, 1}, {-5, 1}, {std::nullopt, 1}}) {
    SCOPED_TRACE(c.left ? std::to_string(*c.left) : "null");
    SpotifyRig rig;
    core::TestClock clock;
    midSecond(clock);
    // The expiry is counted from the middle of a second, so the 60 and 61 second cases can't slip
    // over the edge while the test runs.
    rig.signedInBefore(c.left ? std::optional(spotify::nowSeconds() + *c.left) : std::nullopt);
    auto token = run(spotify::refresh_token_if_needed(rig.spotify()));
    ASSERT_TRUE(token) << token.error();
    const auto sent = rig.fake.requests("/api/token");
    ASSERT_EQ(sent.size(), c.requests);
    if (c.requests == 0) {
      // Without a request the caller gets the token it already had.
      EXPECT_EQ(*token, "BQ-old-access");
      continue;
    }
    const std::vector<std::pair<std::string, std::string>> form = {
        {"grant_type", "refresh_token"}, {"refresh_token", "AQ-old-refresh"}, {"client_id", "test-client"}};
    // The fields are compared as a list, so their order is checked as well as their values.
    EXPECT_EQ(sent[0].form, form);
    EXPECT_TRUE(token->ends_with("-fake-access"));
    // The answer had no refresh token: the old one stays; the expiry is now plus its lifetime.
    EXPECT_EQ(*rig.spotify().SPOTIFY_CREDENTIALS->refreshToken, "AQ-old-refresh");
    EXPECT_EQ(rig.spotify().SPOTIFY_CREDENTIALS->expiresAt, spotify::nowSeconds() + 3600);
  }
}

TEST(SpotifyRefresh, ARotatedTokenReplacesTheOldAndConcurrentCallersShareOneRefresh) {
  SpotifyRig rig;
  core::TestClock clock;
  // From here the service hands out a new refresh token with each refresh, and the program has to
  // keep that one.
  rig.fake.rotate(true);
  rig.signedInBefore(spotify::nowSeconds() + 10);
  // The tab's two calls meet the expiring token together.
  auto playing = spotify::get_spotify_now_playing(rig.spotify());
  // Both tasks are under way before either is waited for, so the second finds the refresh of the
  // first still running. They are then finished in the opposite order, so neither may depend on
  // its caller waiting first.
  auto queue = spotify::get_spotify_queue(rig.spotify());
  auto queued = run(std::move(queue));
  // An empty queue is a success with no tracks, while nothing playing is an error for its command.
  EXPECT_TRUE(queued && queued->empty());
  auto nothing = run(std::move(playing));
  EXPECT_EQ(nothing ? "" : nothing.error().text, "Nothing currently playing");
  EXPECT_EQ(rig.fake.requests("/api/token").size(), 1u);
  const auto& record = *rig.spotify().SPOTIFY_CREDENTIALS;
  EXPECT_TRUE(record.refreshToken->ends_with("-fake-refresh"));
  // An hour later the new refresh token works where the old one would not.
  clock.advance(std::chrono::minutes(60));
  ASSERT_TRUE(run(spotify::refresh_token_if_needed(rig.spotify())));
  EXPECT_EQ(rig.fake.requests("/api/token").size(), 2u);
}

TEST(SpotifyRefresh, FailuresChangeNothing) {
  struct Case {
    int status;
    std::string body, error;
  };
  // None of these ends the sign-in; that takes an "invalid_grant" answer. Status 0 stands for a
  // connection closed without an answer. The last case brings a new access token but no lifetime,
  // and the record must not take half of it.
  const std::vector<Case> cases = {
      {400, R"({"error":"invalid_client","error_description":"Invalid client"})", "Token refresh failed"},
      {503, "", "Token refresh failed"},
      {0, "", "Token refresh failed: the connection closed before the answer"},
      {200, R"({"access_token":"BQ-new"})", "Failed to parse refresh response: missing field `expires_in`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    SpotifyRig rig;
    core::TestClock clock;
    rig.signedInBefore(spotify::nowSeconds() - 1);
    const auto before = slurp(rig.file());
    rig.fake.answer("/api/token", c.status, c.body);
    auto token = run(spotify::refresh_token_if_needed(rig.spotify()));
    EXPECT_EQ(token ? "" : token.error().text, c.error);
    // One request means that a failed refresh is not tried again within the same call.
    EXPECT_EQ(rig.fake.requests("/api/token").size(), 1u);
    EXPECT_EQ(*rig.spotify().SPOTIFY_CREDENTIALS->accessToken, "BQ-old-access");
    // The file must be the same byte for byte, so a failure may not even rewrite it with other
    // values.
    EXPECT_EQ(slurp(rig.file()), before);
  }
  SpotifyRig rig;
  // There is no expiry here, so a refresh is due, but there is nothing to refresh with.
  testing_support::put(rig.file(), R"({"clientId":"c","accessToken":"BQ"})");
  auto token = run(spotify::refresh_token_if_needed(rig.spotify()));
  EXPECT_EQ(token ? "" : token.error().text, "No refresh token");
}

// A refresh that hangs is waited for once, within one request time-out, by every caller that met
// the expiring token while it ran; Spotify not answering keeps the sign-in and is told as such.
TEST(SpotifyRefresh, CallersMeetingAHangingRefreshAllHaveItsOutcomeWithinOneTimeOut) {
  SpotifyRig rig;
  core::TestClock clock;
  // Ten seconds are left, which is inside the last minute, so all three calls below need the
  // refresh.
  rig.signedInBefore(spotify::nowSeconds() + 10);
  testing_support::StatusEvents pages(*rig.core, "spotify-status-changed");
  rig.fake.stall("/api/token");
  auto playing = spotify::get_spotify_now_playing(rig.spotify());
  auto queue = spotify::get_spotify_queue(rig.spotify());
  auto play = spotify::spotify_play(rig.spotify());
  // The clock may move only once the request has reached the service; moved earlier, it would run
  // ahead of a time-out that hasn't started.
  ASSERT_TRUE(testing_support::waitUntil([&] { return rig.fake.requests("/api/token").size() == 1; }));
  // These 30 seconds are one request time-out and the clock is not moved again. A caller that
  // started a refresh of its own after this one would never see its time-out pass, so all three
  // must share the first outcome.
  clock.advance(std::chrono::seconds(30));
  const std::string timedOut = "Token refresh failed: no answer in time";
  auto nothing = run(std::move(playing));
  auto empty = run(std::move(queue));
  auto played = run(std::move(play));
  EXPECT_EQ(nothing ? "" : nothing.error().text, timedOut);
  EXPECT_EQ(empty ? "" : empty.error().text, timedOut);
  EXPECT_EQ(played ? "" : played.error().text, timedOut);
  EXPECT_EQ(rig.fake.requests("/api/token").size(), 1u);
  // Without a usable token the play request is not sent at all.
  EXPECT_TRUE(rig.fake.requests("/v1/me/player/play").empty());
  EXPECT_EQ(*rig.spotify().SPOTIFY_CREDENTIALS->accessToken, "BQ-old-access");
  // The sign-in is kept, so this command still says true while the state says connected false with
  // refreshFailed; a page can tell a service that is down from a sign-in that is gone.
  EXPECT_EQ(call(*rig.core, "is_spotify_connected").json, "true");
  const auto unanswered = core::json::parse(
      R"({"connected":false,"userName":null,"userImage":null,"nowPlaying":null,"refreshFailed":true})");
  EXPECT_TRUE(pages.reach(*unanswered));

  // A server error is Spotify not answering too (the request let go of here may take it or the
  // service's own answer, unheard); once it answers, the state is connected again.
  rig.fake.clearAnswers();
  rig.fake.answer("/api/token", 502, "<html>Bad gateway</html>");
  // The 502 leads to the same state as the time-out, again with refreshFailed.
  EXPECT_EQ(call(*rig.core, "get_spotify_state").json, core::json::dump(*unanswered));
  rig.fake.clearAnswers();
  auto state = call(*rig.core, "get_spotify_state").json;
  EXPECT_TRUE(state.starts_with(R"({"connected":true,"userName":"Nightjar Streams")")) << state;
  // The key is left out once a refresh works, not sent as false.
  EXPECT_EQ(state.find("refreshFailed"), std::string::npos);
  // The pages hear of the recovery through an event as well as through the answer above.
  EXPECT_TRUE(waitUntil([&] { return pages.seen.back().value("connected", false); }));
}

// invalid_grant: the sign-in is gone. Both commands say so, the tokens are forgotten in memory, in
// the file and in the credential store, the client id stays, and nothing is sent again.
TEST(SpotifyRefresh, ARefusedSignInIsForgotten) {
  SpotifyRig rig;
  core::TestClock clock;
  midSecond(clock);
  ASSERT_TRUE(rig.signIn());
  // The tokens must have reached the store first, or the check that they are gone from it would
  // prove nothing.
  run(secrets::settled());
  ASSERT_TRUE(rig.stored("refreshToken"));
  {
    // The pages of this run only: the listener goes before its core does.
    testing_support::StatusEvents pages(*rig.core, "spotify-status-changed");
    // Uses up the token's whole lifetime, so the next command has to refresh.
    clock.advance(std::chrono::minutes(60));
    rig.fake.answer("/api/token", 400, R"({"error":"invalid_grant","error_description":"Refresh token revoked"})");
    // The command that meets the refusal reports the failed refresh. The same command a few lines
    // on finds no sign-in, says so, and sends nothing.
    EXPECT_EQ(call(*rig.core, "spotify_next").json, "\"Token refresh failed\"");
    EXPECT_EQ(call(*rig.core, "is_spotify_connected").json, "false");
    EXPECT_EQ(call(*rig.core, "get_spotify_state").json, kNotConnected);
    EXPECT_EQ(call(*rig.core, "spotify_next").json, "\"Not connected to Spotify\"");
    EXPECT_EQ(rig.fake.requests("/api/token").size(), 2u);  // the sign-in's exchange, and one refresh
    run(secrets::settled());
    EXPECT_EQ(
        slurp(rig.file()),
        "{\n  \"clientId\": \"test-client\",\n  \"accessToken\": null,\n  \"refreshToken\": null,\n  \"expiresAt\": null\n}");
    EXPECT_FALSE(rig.stored("accessToken") || rig.stored("refreshToken"));
    // The pages are told with the plain signed-out state, without refreshFailed, since asking
    // again can't help here.
    EXPECT_TRUE(pages.reach(*core::json::parse(kNotConnected)));
  }
  // A later run finds it signed out too.
  rig.core = std::make_unique<app::Program>();
  EXPECT_EQ(call(*rig.core, "is_spotify_connected").json, "false");
}

// ---- the Web API -----------------------------------------------------------------------------

TEST(SpotifyApi, WithoutASignInNothingIsSent) {
  SpotifyRig rig;
  // The state command has an answer for being signed out; the others have nothing to return and
  // fail instead.
  EXPECT_EQ(call(*rig.core, "get_spotify_state").json, kNotConnected);
  for (const char* name : {"get_spotify_now_playing", "get_spotify_queue", "spotify_play", "spotify_pause",
                           "spotify_next", "spotify_previous"})
    EXPECT_EQ(call(*rig.core, name).json, "\"Not connected to Spotify\"") << name;
  EXPECT_TRUE(rig.fake.requests().empty());
  // A token that cannot be refreshed: still not connected for the state, the error for the rest.
  rig.signedInBefore(std::nullopt, "BQ-a", "AQ-unknown-to-the-service");
  // The first program has already answered as signed out, so a new one is built to start from the
  // sign-in just set up.
  rig.core = std::make_unique<app::Program>();
  // The service refuses the client here and not the sign-in, and the state shows no refreshFailed
  // for it, unlike for a time-out or a 502.
  rig.fake.answer("/api/token", 400, R"({"error":"invalid_client"})");
  EXPECT_EQ(call(*rig.core, "get_spotify_state").json, kNotConnected);
  EXPECT_EQ(call(*rig.core, "spotify_pause").json, "\"Token refresh failed\"");
}

TEST(SpotifyApi, StateAndNowPlayingReadWhatTheServiceAnswers) {
  SpotifyRig rig;
  core::TestClock clock;
  rig.signedInBefore(spotify::nowSeconds() + 3600);
  // The first picture in the list is the one reported, and several artists are joined with a comma
  // and a blank.
  rig.fake.setUser("Nightjar Streams", {"https://i.scdn.co/image/me-300", "https://i.scdn.co/image/me-64"});
  auto track = fakes::SpotifyFake::track("Harbour Lights", {"A", "B", "C"});
  rig.fake.setPlaying(track, false, 1234);
  EXPECT_EQ(
      call(*rig.core, "get_spotify_state").json,
      R"({"connected":true,"userName":"Nightjar Streams","userImage":"https://i.scdn.co/image/me-300",)"
      R"("nowPlaying":{"isPlaying":false,"trackName":"Harbour Lights","artistName":"A, B, C",)"
      R"("albumName":"Low Tide Radio","albumArtUrl":"https://i.scdn.co/image/ab67616d0000b2736dVIqQ8qmQ5GBnJ9shOYGE",)"
      R"("durationMs":187000,"progressMs":1234,"trackUrl":"https://open.spotify.com/track/3n3Ppam7vgaVa1iaRUc9Lp"}})");
  // Covers the profile and the player requests alike: both carry the stored token unchanged, as it
  // is an hour from its expiry.
  for (const auto& m : rig.fake.requests()) EXPECT_EQ(m.authorization, "Bearer BQ-old-access") << m.path;

  struct Case {
    std::function<void()> change;
    // The first text is a piece to look for in the state's answer, the second the whole answer of
    // the now-playing command; an empty one skips that check.
    std::string state, nowPlaying;
  };
  auto bare = track;
  bare["album"]["images"] = fakes::SpotifyFake::Json::array();
  bare["artists"] = fakes::SpotifyFake::Json::array();
  // An empty artist list gives an empty name, but a missing one makes the track unreadable.
  auto noArtists = track;
  noArtists.erase("artists");
  // The state hides a now-playing failure as null, while the now-playing command reports its text.
  // The profile is also taken whole or not at all: an empty picture list keeps the name, but a
  // profile without the images key loses its display name too.
  const std::vector<Case> cases = {
      // Nothing playing.
      {[&] { rig.fake.setPlaying(std::nullopt); }, R"("nowPlaying":null)", R"("Nothing currently playing")"},
      {[&] { rig.fake.setPlaying(bare); }, R"("artistName":"","albumName":"Low Tide Radio","albumArtUrl":"")", ""},
      {[&] { rig.fake.setPlaying(noArtists); }, R"("nowPlaying":null)",
       R"("Failed to parse now playing: missing field `artists`")"},
      {[&] { rig.fake.answer("/v1/me/player/currently-playing", 200, R"({"is_playing":true,"item":null})"); },
       R"("nowPlaying":null)", R"("No track data")"},
      {[&] { rig.fake.answer("/v1/me/player/currently-playing", 500, "{}"); }, R"("nowPlaying":null)",
       R"("Failed to get now playing")"},
      // The profile refused: still connected, without a name.
      {[&] { rig.fake.answer("/v1/me", 401, R"({"error":{"status":401,"message":"x"}})"); },
       R"({"connected":true,"userName":null,"userImage":null,"nowPlaying":{)", ""},
      {[&] { rig.fake.setUser("Nightjar Streams", {}); }, R"("userName":"Nightjar Streams","userImage":null)", ""},
      {[&] { rig.fake.answer("/v1/me", 200, R"({"display_name":"N"})"); }, R"("userName":null,"userImage":null)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // Each case starts from the same track and user, with earlier answers taken away first; only
    // then is its one change made.
    rig.fake.clearAnswers();
    rig.fake.setPlaying(track);
    rig.fake.setUser("Nightjar Streams", {"https://i.scdn.co/image/me-300"});
    c.change();
    EXPECT_NE(call(*rig.core, "get_spotify_state").json.find(c.state), std::string::npos)
        << call(*rig.core, "get_spotify_state").json;
    if (!c.nowPlaying.empty()) {
      EXPECT_EQ(call(*rig.core, "get_spotify_now_playing").json, c.nowPlaying);
    }
  }
}

TEST(SpotifyApi, TheQueueIsReadWholeOrNotAtAll) {
  SpotifyRig rig;
  core::TestClock clock;
  rig.signedInBefore(spotify::nowSeconds() + 3600);
  std::vector<fakes::SpotifyFake::Json> tracks;
  for (int i = 1; i <= 25; ++i)
    tracks.push_back(fakes::SpotifyFake::track("Track " + std::to_string(i), {"X", "Y"}, 1000u * i));
  rig.fake.setQueue(tracks);
  auto queue = run(spotify::get_spotify_queue(rig.spotify()));
  ASSERT_TRUE(queue) << queue.error();
  ASSERT_EQ(queue->size(), 25u);
  EXPECT_EQ(
      core::json::dump(core::json::write(queue->back())),
      R"({"trackName":"Track 25","artistName":"X, Y","albumArtUrl":"https://i.scdn.co/image/ab67616d0000b2736dVIqQ8qmQ5GBnJ9shOYGE",)"
      R"("durationMs":25000,"trackUrl":"https://open.spotify.com/track/3n3Ppam7vgaVa1iaRUc9Lp"})");

  // Track 4 alone is damaged, and the whole queue fails; it isn't skipped to return the other 24.
  tracks[3].erase("artists");
  rig.fake.setQueue(tracks);
  EXPECT_EQ(call(*rig.core, "get_spotify_queue").json, R"("Failed to parse queue: missing field `artists`")");
  // A success status with an empty body is not an empty queue: it has to parse and so fails.
  rig.fake.answer("/v1/me/player/queue", 204, "");
  EXPECT_TRUE(call(*rig.core, "get_spotify_queue").json.starts_with(R"("Failed to parse queue: )"));
  rig.fake.clearAnswers();
  // Outside success the body is not parsed and a fixed text is returned.
  rig.fake.answer("/v1/me/player/queue", 403, "{}");
  EXPECT_EQ(call(*rig.core, "get_spotify_queue").json, R"("Failed to get queue")");
}

TEST(SpotifyApi, ControlsSendTheirRequestAndFailOutsideSuccess) {
  SpotifyRig rig;
  core::TestClock clock;
  rig.signedInBefore(spotify::nowSeconds() + 3600);
  struct Case {
    const char* command;
    const char* method;
    const char* path;
    const char* failure;
  };
  // Play and pause are sent as PUT, the two skips as POST. The last column opens the error text,
  // and what the service says follows the colon.
  const std::vector<Case> cases = {{"spotify_play", "PUT", "/v1/me/player/play", "Failed to play"},
                                   {"spotify_pause", "PUT", "/v1/me/player/pause", "Failed to pause"},
                                   {"spotify_next", "POST", "/v1/me/player/next", "Failed to skip"},
                                   {"spotify_previous", "POST", "/v1/me/player/previous", "Failed to go previous"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    rig.fake.setDeviceActive(true);
    EXPECT_EQ(call(*rig.core, c.command).json, "null");
    const auto sent = rig.fake.requests(c.path);
    // Checked before the second call below, which goes to the same path and would raise the count.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    // The service now refuses the control, and its own message must reach the user after the
    // command's failure text.
    rig.fake.setDeviceActive(false);
    EXPECT_EQ(call(*rig.core, c.command).json, fmt::format("\"{}: No active device found\"", c.failure));
  }
  rig.fake.answer("/v1/me/player/pause", 502, "<html>Bad gateway</html>");
  // The body is HTML and holds no message to read, so the status code and its name are given
  // instead.
  EXPECT_EQ(call(*rig.core, "spotify_pause").json, "\"Failed to pause: 502 Bad Gateway\"");
}

}  // namespace
