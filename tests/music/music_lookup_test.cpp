// The song look-up: the yt-dlp road through the stand-in (and Debian's own tool, kept off the
// network), the oEmbed road against the YouTube fake, and the video id rule.
#include <gtest/gtest.h>

#include <QTcpServer>

#include <optional>
#include <string>
#include <vector>

#include "peers/yt_dlp/lookup.h"
#include "core/http.h"
#include "fakes/youtube/server.h"
#include "support/support.h"
#include "support/yt_dlp_rig.h"

namespace {

using namespace std::chrono_literals;
using testing_support::run;
using Strings = std::vector<std::string>;

// Tests how a link becomes a song. A link of the video site goes to the yt-dlp tool first; when
// the tool is missing, fails, hangs or prints nonsense, or the link is not the site's, the look-up
// asks oEmbed with a watch address built from the video id. Tests steer the fake tool and the
// YouTube fake, then tell the two roads apart by the requests seen, the log and the length, which
// is 0 on the oEmbed road. Errors of that road end in the tail below.
constexpr const char* kFallbackTail = ". Make sure the URL is valid and the video is public.";

class MusicLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVULINE_YOUTUBE_OEMBED_URL", youtube.oembedUrl().c_str(), 1);
    // The fake knows this one video, under the title and artist the tool's sample also has; the
    // roads therefore can't be told apart by those two fields.
    youtube.addVideoInfo("jfKfPfyJRdk", "Lofi Beats to Divede To", "Chillhop Corner");
  }
  void TearDown() override { unsetenv("CORVULINE_YOUTUBE_OEMBED_URL"); }

  // Runs the look-up to its end. Empty limits leave the default waiting times; tests of hanging
  // peers pass short ones.
  core::Result<yt_dlp::Song> lookUp(const std::string& url, yt_dlp::LookupLimits limits = {}) {
    return run(yt_dlp::fetch_youtube_metadata(url, limits));
  }

  testing_support::TempHome home;
  testing_support::YtDlpRig ytDlp{home.path()};
  fakes::YouTubeFake youtube;
};

TEST_F(MusicLookup, TheToolGetsTheLinkAfterTheEndOfOptionsAndGivesTheLength) {
  const auto song = lookUp("https://youtu.be/jfKfPfyJRdk");
  ASSERT_TRUE(song) << song.error().text;
  // The "--" ends the options, so a link that starts with a dash can't be taken for one. The list
  // is compared whole, so the order counts too.
  EXPECT_EQ(ytDlp.arguments(),
            (Strings{"--ignore-config", "-j", "--no-download", "--no-playlist", "--", "https://youtu.be/jfKfPfyJRdk"}));
  EXPECT_EQ(song->title, "Lofi Beats to Divede To");
  EXPECT_EQ(song->artist, "Chillhop Corner");
  EXPECT_EQ(song->durationSeconds, 212u) << "212.9 seconds are cut, not rounded";
  EXPECT_EQ(song->thumbnailUrl, "https://i.ytimg.com/vi_webp/jfKfPfyJRdk/maxresdefault.webp");
  EXPECT_EQ(song->sourceUrl, "https://www.youtube.com/watch?v=jfKfPfyJRdk") << "the tool's webpage_url";
  EXPECT_EQ(song->sourceType, "youtube");
  EXPECT_EQ(song->requestedBy, "");
  EXPECT_TRUE(song->requestedAt.ends_with("+00:00")) << song->requestedAt;
  // A UUID's text is 32 hex digits and 4 hyphens. The version digit opens the third group: 8 + 1 +
  // 4 + 1 = index 14.
  EXPECT_EQ(song->id.size(), 36u);
  EXPECT_EQ(song->id[14], '4') << "UUID version 4";
  // A song from the tool is final; oEmbed is not asked to confirm it.
  EXPECT_TRUE(youtube.requests("/oembed").empty());

  // Keys it leaves out take their fallbacks; a negative or huge length is held to the range.
  ytDlp.answer({{"duration", -3}});
  auto bare = lookUp("https://www.youtube.com/watch?v=jfKfPfyJRdk&t=4");
  ASSERT_TRUE(bare) << bare.error().text;
  EXPECT_EQ(bare->title, "Unknown");
  EXPECT_EQ(bare->artist, "Unknown");
  EXPECT_EQ(bare->durationSeconds, 0u);
  EXPECT_EQ(bare->thumbnailUrl, "");
  EXPECT_EQ(bare->sourceUrl, "https://www.youtube.com/watch?v=jfKfPfyJRdk&t=4") << "the link as given";
  ytDlp.answer({{"duration", 1e12}});
  // 1e12 seconds is held at 2^32 - 1, the largest value of an unsigned 32-bit length.
  EXPECT_EQ(lookUp("https://youtu.be/jfKfPfyJRdk")->durationSeconds, 4294967295u);
  // Each look-up makes a new id, even for the same link, so an id names a request and not a video.
  EXPECT_NE(lookUp("https://youtu.be/jfKfPfyJRdk")->id, lookUp("https://youtu.be/jfKfPfyJRdk")->id);
}

TEST_F(MusicLookup, OnlyLinksOfTheVideoSiteReachTheTool) {
  struct Case {
    std::string link;
    bool own;
  };
  const std::vector<Case> cases = {
      {"https://www.youtube.com/watch?v=a", true},
      {"http://youtube.com/watch?v=a", true},
      {"https://m.youtube.com/watch?v=a", true},
      {"https://music.youtube.com/watch?v=a", true},
      {"https://youtu.be/a", true},
      {"https://WWW.YouTube.com/watch?v=a", true},
      {"http://127.0.0.1:9876/music/skip", false},
      {"https://youtube.com.example.org/watch?v=a", false},
      {"https://youtube.com@127.0.0.1/v=a", false},
      {"https://example.org/?youtube.com/watch?v=a", false},
      {"ftp://youtube.com/watch?v=a", false},
      {"file:///etc/youtube.com", false},
      {"-o/tmp/x youtube.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(yt_dlp::is_youtube_host_link(c.link), c.own) << c.link;

  // Such a link goes by oEmbed alone, which needs an id of the site's own links.
  auto song = lookUp("http://127.0.0.1:9876/music/skip");
  EXPECT_FALSE(ytDlp.arguments()) << "the tool never ran";
  ASSERT_FALSE(song);
  EXPECT_EQ(song.error().text,
            std::string("Could not fetch video info: Could not extract YouTube video ID from URL") + kFallbackTail);
}

TEST_F(MusicLookup, WithoutTheToolOEmbedNamesTheWatchPage) {
  ytDlp.uninstall();
  testing_support::LogCapture logs;
  const auto song = lookUp("https://youtu.be/jfKfPfyJRdk?t=30");
  ASSERT_TRUE(song) << song.error().text;
  const auto seen = youtube.requests("/oembed");
  ASSERT_EQ(seen.size(), 1u);
  // The link is not passed on: its id is put into a plain watch address, which drops "t=30", and
  // that address is percent-encoded so that its own "?" and "=" stay inside the one parameter.
  EXPECT_EQ(seen[0].query, "url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3DjfKfPfyJRdk&format=json");
  EXPECT_EQ(song->title, "Lofi Beats to Divede To");
  EXPECT_EQ(song->artist, "Chillhop Corner");
  // On this road the length is unknown, and 0 stands for that.
  EXPECT_EQ(song->durationSeconds, 0u);
  EXPECT_EQ(song->thumbnailUrl, "https://i.ytimg.com/vi/jfKfPfyJRdk/maxresdefault.jpg");
  EXPECT_EQ(song->sourceUrl, "https://www.youtube.com/watch?v=jfKfPfyJRdk");
  EXPECT_TRUE(logs.contains("[Music] yt-dlp not available, falling back to oEmbed API"));
}

TEST_F(MusicLookup, OEmbedFailuresAreWordedForTheStreamer) {
  ytDlp.uninstall();
  const auto failure = [&](const std::string& link, yt_dlp::LookupLimits limits = {}) {
    auto song = lookUp(link, limits);
    EXPECT_FALSE(song) << link;
    // A song where an error was expected gives an empty text, so error() is not called on a
    // success and the caller's comparison fails as well.
    return song ? std::string() : song.error().text;
  };
  const auto wrapped = [](const std::string& inner) { return "Could not fetch video info: " + inner + kFallbackTail; };

  // This id was never given to the fake, which therefore refuses it.
  EXPECT_EQ(failure("https://www.youtube.com/watch?v=private1"), wrapped("Video not found or is private/unavailable"));
  EXPECT_EQ(failure("https://www.youtube.com/shorts/jfKfPfyJRdk"),
            wrapped("Could not extract YouTube video ID from URL"));
  youtube.answer("/oembed", 200, "{\"title\": ", 1);
  EXPECT_TRUE(
      failure("https://youtu.be/jfKfPfyJRdk").starts_with("Could not fetch video info: Failed to parse video info: "));
  // Valid JSON with a number for the title fails the same way as broken JSON. Just the beginning
  // is compared, as the parser's own words follow it.
  youtube.answer("/oembed", 200, R"({"title": 7})", 1);
  EXPECT_TRUE(
      failure("https://youtu.be/jfKfPfyJRdk").starts_with("Could not fetch video info: Failed to parse video info: "));
  youtube.stall("/oembed");
  // The short limit ends the wait for the stalled answer, which is worded as a failed fetch and
  // not as a failed parse.
  EXPECT_TRUE(failure("https://youtu.be/jfKfPfyJRdk", {.oEmbed = 300ms})
                  .starts_with("Could not fetch video info: Failed to fetch video info: "));
  // Takes the stall away, so that the last case meets the fake's normal answer.
  youtube.clearAnswers();

  // A short link followed at once by "?" has an empty id; the request is made all the same.
  EXPECT_EQ(failure("https://youtu.be/?si=x"), wrapped("Video not found or is private/unavailable"));
  EXPECT_EQ(youtube.requests("/oembed").back().params.find("url")->second, "https://www.youtube.com/watch?v=");
}

TEST_F(MusicLookup, AToolThatFailsHangsOrBabblesFallsBackToOEmbed) {
  for (const std::string mode : {"fail", "hang", "garbage"}) {
    ytDlp.misbehave(mode);
    // Made anew for each mode, so a line logged for one can't satisfy the check for the next.
    testing_support::LogCapture logs;
    // The 500 ms matter for "hang": the look-up must give the tool up by itself and still return a
    // song.
    const auto song = lookUp("https://youtu.be/jfKfPfyJRdk", {.ytDlp = 500ms});
    ASSERT_TRUE(song) << mode << ": " << song.error().text;
    EXPECT_EQ(song->durationSeconds, 0u) << mode << ": the oEmbed road's song";
    EXPECT_TRUE(logs.contains("trying oEmbed fallback")) << mode;
  }
  // One request for each of the three modes: the fallback asks once.
  EXPECT_EQ(youtube.requests("/oembed").size(), 3u);
}

TEST_F(MusicLookup, TheToolsErrorsAreLoggedAsItWordsThem) {
  ytDlp.misbehave("fail");
  testing_support::LogCapture logs;
  ASSERT_TRUE(lookUp("https://youtu.be/jfKfPfyJRdk"));
  EXPECT_TRUE(
      logs.contains("[Music] yt-dlp failed: yt-dlp error: ERROR: [youtube] https://youtu.be/jfKfPfyJRdk: "
                    "Video unavailable. This video is private, trying oEmbed fallback"));
}

// Debian's yt-dlp takes the arguments as given and, unable to reach the site through a proxy that
// is a closed loopback port, fails into the fallback.
TEST_F(MusicLookup, DebiansToolTakesTheArgumentsAndFailsIntoTheFallback) {
  if (!std::filesystem::exists("/usr/bin/yt-dlp")) GTEST_SKIP() << "yt-dlp is not installed";
  // Listening on port 0 lets the system pick a free port. The inner block then closes the
  // listener, which leaves a port number that refuses connections.
  std::uint16_t closed = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closed = probe.serverPort();
  }
  const auto proxy = "http://127.0.0.1:" + std::to_string(closed);
  // Puts the installed tool in place of the fake one, which the look-up finds through PATH.
  setenv("PATH", "/usr/bin:/bin", 1);
  for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "ALL_PROXY"})
    setenv(name, proxy.c_str(), 1);
  // An exception list left in the environment could lead the tool around the dead proxy and onto
  // the network.
  for (const char* name : {"NO_PROXY", "no_proxy"}) unsetenv(name);
  testing_support::LogCapture logs;
  const auto song = lookUp("https://www.youtube.com/watch?v=jfKfPfyJRdk", {.ytDlp = 120s});
  for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "ALL_PROXY"}) unsetenv(name);
  ASSERT_TRUE(song) << song.error().text;
  EXPECT_EQ(song->title, "Lofi Beats to Divede To");
  EXPECT_TRUE(logs.contains("[Music] yt-dlp failed: yt-dlp error: ")) << "the tool ran and refused";
  // An unknown option would also end in the fallback and pass the checks above; this tells the two
  // failures apart.
  EXPECT_FALSE(logs.contains("no such option")) << "every argument is one it knows";
}

TEST(MusicVideoId, FollowsTheSitesLinkForms) {
  // An empty id means a known link form with nothing in it, nullopt means no known form. After
  // "youtu.be/" the id ends at "?", "&" or "#", but after "v=" a "?" belongs to it, hence
  // "abc?list=x". Capitals in the host give no id, although is_youtube_host_link accepts them.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://youtu.be/abc123", "abc123"},
      {"https://youtu.be/abc?t=5", "abc"},
      {"https://youtu.be/abc&x#y", "abc"},
      {"https://youtu.be/abc#t=5", "abc"},
      {"https://youtu.be/?si=x", ""},
      {"https://youtu.be/", ""},
      {"https://youtu.be/aaayoutu.be/bbb", "aaa"},
      {"https://www.youtube.com/watch?v=abc&t=5", "abc"},
      {"https://www.youtube.com/watch?v=abc?list=x", "abc?list=x"},
      {"https://www.youtube.com/watch?feature=share&v=abc#t", "abc"},
      {"https://music.youtube.com/watch?v=abc", "abc"},
      {"https://www.youtube.com/v/abc?x=1", "abc"},
      {"https://www.youtube.com/embed/abc&x", "abc"},
      {"https://www.youtube.com/shorts/abc", std::nullopt},
      {"https://WWW.YOUTUBE.COM/watch?v=abc", std::nullopt},
      {"https://example.org/watch?v=abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [link, id] : cases) EXPECT_EQ(yt_dlp::extract_youtube_video_id(link), id) << link;
}

}  // namespace
