// YouTube live chat: what is read of the Data API's answers, the settings file and the status,
// finding the live broadcast, connecting, and the poll loop on the test clock, against the
// loopback Data API.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTcpServer>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/chat/store.h"
#include "peers/youtube/client.h"
#include "features/youtube_chat/live.h"
#include "features/youtube_chat/settings.h"
#include "core/clock.h"
#include "core/json.h"
#include "fakes/snapshot.h"
#include "fakes/youtube/server.h"
#include "features/chat/state.h"
#include "features/chat_notifications/state.h"
#include "features/youtube_chat/state.h"
#include "support/status_events.h"
#include "support/support.h"

namespace {

using core::json::Json;
using testing_support::call;
using testing_support::run;
using testing_support::slurp;
using testing_support::waitUntil;

// Command replies carry JSON text, so an expected message has to be compared in its dumped form:
// `API key is required` becomes the same words inside double quotes, with inner quotes and
// backslashes escaped.
std::string quoted(const std::string& text) { return core::json::dump(Json(text)); }

// ---- the answers' records --------------------------------------------------------------------

std::string linesOf(const std::vector<chat::ChatMessage>& lines) {
  // One `name: text` line per message, in order, so a single string comparison covers the count,
  // the order and the words.
  std::string out;
  for (const auto& l : lines) out += l.username + ": " + l.message + "\n";
  return out;
}

// Driven by answers.json: `reads_as` picks the reader, and `outcome` holds the `lines`, `value` or
// `error` that reader must give. A new case needs no code unless it calls for another reader.
TEST(YouTubeAnswers, EachAnswerGivesItsOutcome) {
  std::ifstream file(std::string(CORVULINE_SOURCE_DIR) + "/tests/snapshots/youtube/answers.json");
  const auto cases = Json::parse(file);
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at("case").get<std::string>());
    // `text` is passed on as it stands, so a case can hold a body that is not JSON at all;
    // `answer` is a JSON value turned back into text.
    const auto body = c.contains("text") ? c.at("text").get<std::string>() : c.at("answer").dump();
    const auto& kind = c.at("reads_as");
    const auto& outcome = c.at("outcome");
    core::Result<std::string> value;
    if (kind == "messages") {
      auto page = youtube::chat_page_from(body);
      if (!page) {
        // A case that expects lines has no `error`, so the default of "" makes an unexpected
        // failure show up as its message against an empty string.
        EXPECT_EQ(page.error().text, outcome.value("error", "")) << body;
        continue;
      }
      std::string expected;
      for (const auto& l : outcome.at("lines")) expected += l.get<std::string>() + "\n";
      EXPECT_EQ(linesOf(youtube_chat::chat_lines_of(*page)), expected);
      continue;
    }
    // Whatever is not `messages`, `search` or `channel` is read as a live chat id, so a misspelt
    // `reads_as` lands in the last branch.
    if (kind == "search") value = youtube::live_video_from(body);
    else if (kind == "channel") value = youtube::channel_id_from(body);
    else value = youtube::live_chat_id_from(body);
    // The angle brackets mark the wrong kind of result. If a value is expected and the reader
    // fails with `Video not found`, the comparison is against `<Video not found>`, which cannot
    // pass for a value. The argument of value_or is built even on success, hence the inner check
    // before error() is touched.
    if (outcome.contains("value"))
      EXPECT_EQ(value.value_or("<" + (value ? "" : value.error().text) + ">"), outcome.at("value"));
    else EXPECT_EQ(value ? "<" + *value + ">" : value.error().text, outcome.at("error"));
  }
}

// Runs the readers on the recorded service answers. A reader that fails gives "" through value_or,
// which none of the expected ids equals.
TEST(YouTubeAnswers, TheServicesOwnAnswersRead) {
  EXPECT_EQ(youtube::live_video_from(fakes::snapshot("youtube", "search").dump()).value_or(""), "dQ4r7LiveId");
  EXPECT_EQ(youtube::channel_id_from(fakes::snapshot("youtube", "channels").dump()).value_or(""),
            "UCq7nB0rFZz2x9Lr3M8T1wQg");
  EXPECT_EQ(youtube::live_chat_id_from(fakes::snapshot("youtube", "videos").dump()).value_or(""),
            "KicKGFVDcTduQjByRlp6Mng5THIzTThUMXdRZxILZFE0cjdMaXZlSWQ");
  auto page = youtube::chat_page_from(fakes::snapshot("youtube", "liveChatMessages").dump());
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->pollingIntervalMillis, 5000u);
  EXPECT_EQ(page->nextPageToken, "GOi4v5qX2OsCIPfH8ZrY2OsC");
  // The Super Chat is not a text message.
  auto lines = youtube_chat::chat_lines_of(*page);
  // This has to be an ASSERT, because the checks after it index the first line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].platform, "youtube");
  EXPECT_EQ(lines[0].username, "Viewer One");
  EXPECT_EQ(lines[0].color, "#FF0000");
  EXPECT_TRUE(lines[0].badges.empty());
}

// ---- settings and status -----------------------------------------------------------------------

TEST(YouTubeAnswers, ARefusalThatSaysTheChatIsOverNamesWhy) {
  const auto errors = fakes::snapshot("youtube", "errors");
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> reason;
  };
  // Status and reason must both fit: `liveChatEnded` counts under 403 but not under 404. In the
  // last case the number 7 and the entry whose reason is a number are passed over, and the search
  // goes on to the third entry.
  const std::vector<Case> cases = {
      {403, errors.at("liveChatEnded").dump(), "The live chat has ended"},
      {403, errors.at("liveChatDisabled").dump(), "The live chat is disabled for this broadcast"},
      {404, errors.at("liveChatNotFound").dump(), "The live chat was not found"},
      // Other refusals, the right reason under another status, and bodies that are no error answer.
      {403, errors.at("quotaExceeded").dump(), std::nullopt},
      {429, errors.at("rateLimitExceeded").dump(), std::nullopt},
      {404, errors.at("liveChatEnded").dump(), std::nullopt},
      {403, "liveChatEnded", std::nullopt},
      {403, R"({"error":{"errors":"liveChatEnded"}})", std::nullopt},
      {403, R"({"error":{"errors":[7,{"reason":5},{"reason":"liveChatEnded"}]}})", "The live chat has ended"},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters to keep a failure's trace readable; the recorded error bodies are
    // longer than the hand-written ones need to be.
    SCOPED_TRACE(c.body.substr(0, 60));
    EXPECT_EQ(youtube::chat_gone_reason(c.status, c.body), c.reason);
  }
}

class YouTubeSettingsFile : public ::testing::Test {
 protected:
  // The tests put files here directly and the program reads and writes the same path under the
  // temporary home, so both sides must agree on this name.
  std::filesystem::path file() const { return home.path() / ".corvuline" / "youtube_chat_settings.json"; }
  void write(const std::string& text) { testing_support::put(file(), text); }
  // Gives the reply's text unparsed, so the expected strings also pin the order of the keys and
  // the lack of spaces.
  std::string settings() { return call(*core, "get_youtube_settings").json; }

  // Must stay above `core`: members are built in this order and destroyed in reverse, so the
  // temporary home is there before the program starts and until it has gone.
  testing_support::TempHome home;
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
};

TEST_F(YouTubeSettingsFile, ReadsWhatTheFileHolds) {
  const std::string defaults = R"({"api_key":"","video_id":"","channel_id":"","enabled":false})";
  struct Case {
    const char* file;  // nullptr: no file
    std::string answer;
  };
  // Reading is all or nothing. A missing `channel_id` becomes "" and the unknown `theme` is
  // ignored, but a missing `enabled`, a key given twice, a number for `video_id` or broken JSON
  // each give the defaults for all four fields, even when `api_key` itself was readable.
  const std::vector<Case> cases = {
      {nullptr, defaults},
      {R"({"api_key":"k","video_id":"v","enabled":true})",
       R"({"api_key":"k","video_id":"v","channel_id":"","enabled":true})"},
      {R"({"api_key":"k","video_id":"v","channel_id":"@me"})", defaults},
      {R"({"api_key":"k","video_id":"v","channel_id":"c","enabled":false,"theme":{"x":[1]}})",
       R"({"api_key":"k","video_id":"v","channel_id":"c","enabled":false})"},
      {R"({"api_key":"k","api_key":"k","video_id":"v","enabled":false})", defaults},
      {R"({"api_key":"k","video_id":5,"enabled":false})", defaults},
      {"{not json", defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    // Clears the previous case's file. Removing a file that does not exist is no error, so the
    // first round gets through here too.
    std::filesystem::remove(file());
    if (c.file) write(c.file);
    EXPECT_EQ(settings(), c.answer);
    if (c.file) {
      EXPECT_EQ(slurp(file()), c.file);  // reading never rewrites
    }
  }
}

TEST_F(YouTubeSettingsFile, SavesTheFourKeysOwnerOnlyAndSetsADamagedFileAside) {
  // JSON cut off in the middle, so the save finds an old file it cannot parse and has to keep a
  // copy of it.
  write(R"({"api_key":"old",)");
  auto saved = call(*core, "save_youtube_settings_cmd",
                    R"({"settings":{"api_key":"key-1","video_id":"vid","enabled":true,"extra":1}})");
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(saved.json, "null");
  // Compared byte for byte: two-space indent, fixed key order and no newline at the end. The
  // missing `channel_id` is written as "" and `extra` is dropped.
  EXPECT_EQ(slurp(file()),
            "{\n  \"api_key\": \"key-1\",\n  \"video_id\": \"vid\",\n  \"channel_id\": \"\",\n  \"enabled\": true\n}");
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask leaves the permission bits alone; 0600 is read and write for the owner and nothing
  // for group or others, which matters as the file holds the API key.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  auto aside = testing_support::setAsideCopies(file());
  ASSERT_EQ(aside.size(), 1u);
  // The copy keeps the damaged bytes exactly, so nothing the user had is lost by saving over it.
  EXPECT_EQ(slurp(aside[0]), R"({"api_key":"old",)");

  // An argument that is not the record writes nothing.
  auto refused = call(*core, "save_youtube_settings_cmd", R"({"settings":{"api_key":"x","video_id":"y"}})");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("missing field `enabled`"), std::string::npos) << refused.json;
  // The earlier save is still in the file, so the argument was turned down before the file was
  // touched.
  EXPECT_NE(slurp(file()).find("key-1"), std::string::npos);
}

TEST_F(YouTubeSettingsFile, AFailedSaveSaysSo) {
  // A directory under the file's own name makes the write fail whatever the permissions are, so
  // the test also holds when run as root.
  std::filesystem::create_directories(file());  // a folder where the file should be
  auto saved = call(*core, "save_youtube_settings_cmd",
                    R"({"settings":{"api_key":"k","video_id":"v","channel_id":"","enabled":false}})");
  EXPECT_FALSE(saved.ok);
  // The reply is a JSON string, so the prefix starts with a quote; the detail after the colon is
  // left unchecked.
  EXPECT_TRUE(saved.json.starts_with(R"("Failed to save YouTube settings: )")) << saved.json;
}

// The counter starts at 0 and prints on 0, 20 and so on. The first call here is check 0 and runs
// before stdout is captured; the loop then makes checks 1 to 21, so the captured text holds just
// the line for 20, and the counter ends at 1 + 21 = 22.
TEST_F(YouTubeSettingsFile, StatusReadsTheSavedVideoAndPrintsEveryTwentiethCheck) {
  EXPECT_EQ(call(*core, "get_youtube_chat_status").json,
            R"({"connected":false,"connecting":false,"video_id":null,"error":null})");
  // Written after the program's first answer, so the next status shows that the file is read again
  // and not remembered from before.
  write(R"({"api_key":"k","video_id":"vid-9","enabled":false})");
  testing::internal::CaptureStdout();
  for (int i = 1; i <= 21; ++i)
    EXPECT_EQ(call(*core, "get_youtube_chat_status").json,
              R"({"connected":false,"connecting":false,"video_id":"vid-9","error":null})");
  auto out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("🔴 [YouTube] Status check #20: connected=false, connecting=false\n"), std::string::npos) << out;
  // The first and the last match are at the same place, so the line was printed exactly once.
  EXPECT_EQ(out.find("Status check #"), out.rfind("Status check #")) << out;
  EXPECT_EQ(core->record<youtube_chat::SharedState>().STATUS_CHECK_COUNT, 22u);

  testing::internal::CaptureStdout();
  EXPECT_EQ(call(*core, "disconnect_youtube_chat").json, "null");
  EXPECT_EQ(call(*core, "set_youtube_app_handle").json, "null");
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "🔴 [YouTube] Disconnected from live chat\n🔴 [YouTube] App handle set\n");
}

// A program of its own is needed, because the counter lives in the program's record and goes on
// from one call to the next.
TEST(YouTubeStatusCount, TheFirstCheckIsNumberZero) {
  testing_support::TempHome home;
  app::Program core;
  testing::internal::CaptureStdout();
  call(core, "get_youtube_chat_status");
  auto out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "🔴 [YouTube] Status check #0: connected=false, connecting=false\n");
}

// ---- against the loopback Data API ---------------------------------------------------------

constexpr const char* kKey = "Zq81-SECRET_key";

// Runs the program's commands against a loopback Data API that knows one key and two live
// channels. Tests steer the service through `fake` and judge the program by its replies, its
// printed lines and the requests the service saw.
class YouTubeApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program is a member and so already built when SetUp runs. That works because the address
    // is looked up later, when a request is made; tests also change it halfway through.
    setenv("CORVULINE_YOUTUBE_URL", fake.baseUrl().c_str(), 1);
    fake.addKey(kKey);
    fake.addChannel("UCstreamer0000000000000a", "streamer");
    // A handle that starts with lower-case `uc`, to show that only the upper-case prefix is taken
    // for a channel identifier.
    fake.addChannel("UCsecond00000000000000000", "uc_lower");
    fake.goLive("UCstreamer0000000000000a", "live-video", "chat-1");
    fake.goLive("UCsecond00000000000000000", "second-video", "chat-2");
  }
  void TearDown() override {
    // Stops a poll loop the test may have left running while everything it uses still exists.
    // Members are destroyed after TearDown, a derived fixture's first, so a loop still alive then
    // could reach a clock or a listener's list that has gone.
    run(youtube_chat::disconnect_youtube_chat(core->record<youtube_chat::SharedState>()));
    unsetenv("CORVULINE_YOUTUBE_URL");
  }
  app::Reply detect(const std::string& key, const std::string& channel) {
    // This command takes camelCase names, while the settings record uses snake_case. Building the
    // text through Json escapes whatever characters a key or channel holds.
    return call(*core, "detect_youtube_live_divede", core::json::dump(Json{{"apiKey", key}, {"channelId", channel}}));
  }
  // Writes the file directly rather than through the save command, so a test can set up an empty
  // key or video without depending on what that command accepts.
  void saveSettings(const std::string& key, const std::string& video) {
    testing_support::put(home.path() / ".corvuline" / "youtube_chat_settings.json",
                         core::json::dump(Json{{"api_key", key}, {"video_id", video}, {"enabled", true}}));
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) out.push_back(r.path);
    return out;
  }
  std::string status() { return call(*core, "get_youtube_chat_status").json; }

  testing_support::TempHome home;
  fakes::YouTubeFake fake;
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
};

TEST_F(YouTubeApi, DetectionLooksUpWhatIsNoIdentifierAndSearchesLive) {
  struct Case {
    std::string key, channel;
    std::string answer;
    std::vector<std::string> asked;  // "channels forHandle" or "search channelId"
  };
  const std::string invalidNobody =
      quoted("Invalid channel ID 'nobody'. Use the UC... format from YouTube Studio → Settings → Channel → Advanced.");
  // A name starting with `UC` is searched at once; others are looked up as a handle first, without
  // their `@`. An unknown `@nobody` ends there, but plain `nobody` might still be an identifier,
  // so it is searched as typed and the service's refusal becomes the invalid-channel text. An
  // empty key or channel is answered without a request.
  const std::vector<Case> cases = {
      {"", "", quoted("API key is required"), {}},
      {kKey, "", quoted("Channel ID is required"), {}},
      {kKey, "UCstreamer0000000000000a", quoted("live-video"), {"search UCstreamer0000000000000a"}},
      {kKey, "@streamer", quoted("live-video"), {"channels streamer", "search UCstreamer0000000000000a"}},
      {kKey, "@nobody", quoted("Handle not found"), {"channels nobody"}},
      {kKey, "@", quoted("Handle not found"), {"channels "}},
      {kKey, "uc_lower", quoted("second-video"), {"channels uc_lower", "search UCsecond00000000000000000"}},
      {kKey, "nobody", invalidNobody, {"channels nobody", "search nobody"}},
      {"wrong-key",
       "UCstreamer0000000000000a",
       quoted("YouTube API error: 400 Bad Request"),
       {"search UCstreamer0000000000000a"}},
      {"wrong-key", "@streamer", quoted("Failed to resolve handle"), {"channels streamer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    fake.clearAnswers();
    // The service's request list grows through the whole test, so each case looks only at what
    // came after this index.
    const auto before = fake.requests().size();
    auto reply = detect(c.key, c.channel);
    EXPECT_EQ(reply.json, c.answer);
    std::vector<std::string> asked;
    auto seen = fake.requests();
    for (auto i = before; i < seen.size(); ++i) {
      const auto& r = seen[i];
      if (r.path == "/channels") {
        asked.push_back("channels " + r.params.find("forHandle")->second);
        EXPECT_EQ(r.params.find("part")->second, "id");
      } else {
        asked.push_back(r.path.substr(1) + " " + r.params.find("channelId")->second);
        // Compares the whole tail of the query, which fixes the order and leaves the key last. The
        // keys used here hold only letters, digits, `-` and `_`, so they look the same once
        // encoded.
        EXPECT_EQ(r.query.substr(r.query.find("&eventType")), "&eventType=live&type=video&maxResults=1&key=" + c.key);
      }
    }
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(YouTubeApi, DetectionFailuresFromTheServiceWords) {
  const std::string channel = "UCstreamer0000000000000a";
  struct Case {
    int status;
    std::string body;
    std::string answer;
  };
  // The reason decides before the status: `quotaExceeded` gives the quota text under 400 as well
  // as 403. A 400 that speaks of the channelId gives the invalid-channel text, 418 shows the bare
  // number, and a 200 can still fail, by lacking `items` or by holding none.
  const std::vector<Case> cases = {
      {403, fakes::snapshot("youtube", "errors").at("quotaExceeded").dump(),
       "YouTube API quota exceeded. Try again tomorrow."},
      {400, R"({"error":{"message":"invalid value","errors":[{"reason":"quotaExceeded"}]}})",
       "YouTube API quota exceeded. Try again tomorrow."},
      {400, R"({"error":{"message":"bad channelId"}})",
       "Invalid channel ID '" + channel +
           "'. Use the UC... format from YouTube Studio → Settings → Channel → Advanced."},
      {418, "", "YouTube API error: 418"},
      {503, "down", "YouTube API error: 503 Service Unavailable"},
      {200, R"({"kind":"youtube#searchListResponse"})", "Failed to parse response: missing field `items`"},
      {200, R"({"items":[]})", "No active live stream found. Make sure you're currently live!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Drops the previous case's canned answer, so that just one is in force for `/search`.
    fake.clearAnswers();
    fake.answer("/search", c.status, c.body);
    testing::internal::CaptureStdout();
    EXPECT_EQ(detect(kKey, channel).json, quoted(c.answer));
    auto out = testing::internal::GetCapturedStdout();
    if (c.status != 200) {
      EXPECT_NE(out.find(fmt::format("🔴 [YouTube] API Error: {} - {}\n", core::http::statusText(c.status), c.body)),
                std::string::npos)
          << out;
    }
  }

  // The whole quota: a search costs 100 units.
  fake.clearAnswers();
  // The first search takes 100 of the 150 units and leaves 50. The second needs 100, is refused
  // and takes nothing, so 50 are still left. A `UC` channel is used so that no handle lookup adds
  // to the cost.
  fake.setQuota(150);
  EXPECT_EQ(detect(kKey, channel).json, quoted("live-video"));
  EXPECT_EQ(detect(kKey, channel).json, quoted("YouTube API quota exceeded. Try again tomorrow."));
  EXPECT_EQ(fake.quotaLeft(), 50);
}

TEST_F(YouTubeApi, QueryValuesAreEncodedAndTheLoggedSearchHidesTheKey) {
  // Holds characters that would break a query if sent raw: `+` becomes %2B, `/` %2F, `=` %3D, `&`
  // %26, and `é` its two UTF-8 bytes %C3%A9, while `~` stays as it is. The space in the handle
  // must become %20.
  const std::string key = "k+y/=&é~";
  fake.addKey(key);
  fake.addChannel("UCx", "a b+c");
  testing::internal::CaptureStdout();
  detect(key, "a b+c");
  auto out = testing::internal::GetCapturedStdout();
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].query, "part=id&forHandle=a%20b%2Bc&key=k%2By%2F%3D%26%C3%A9~");
  // The service's params are decoded, so getting the same key back shows that the encoding loses
  // nothing.
  EXPECT_EQ(seen[1].params.find("key")->second, key);
  EXPECT_NE(out.find("🔴 [YouTube] Searching for live stream on channel: UCx\n"), std::string::npos) << out;
  EXPECT_NE(out.find("🔴 [YouTube] Search URL: " + fake.baseUrl() +
                     "/search?part=id&channelId=UCx&eventType=live&type=video&maxResults=1&key=***\n"),
            std::string::npos)
      << out;
  // Looks for the encoded form, which is how this key would appear if the printed URL held it.
  EXPECT_EQ(out.find("k%2By"), std::string::npos);
}

TEST_F(YouTubeApi, ConnectNeedsAKeyAndAVideoAndALiveChat) {
  struct Case {
    std::string key, video;
    std::string answer;
  };
  // The checks run in this order: key, video, then the question to the service. The last text ends
  // where the service's own body would follow, which is why only the start is compared.
  const std::vector<Case> cases = {
      {"", "live-video", "YouTube API key is required"},
      {kKey, "", "YouTube video ID is required"},
      {kKey, "no-such-video", "Failed to get live chat ID: Video not found"},
      {"wrong", "live-video", "Failed to get live chat ID: API error 400 Bad Request: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    saveSettings(c.key, c.video);
    auto reply = call(*core, "connect_youtube_chat");
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(Json::parse(reply.json).get<std::string>().starts_with(c.answer)) << reply.json;
    // A failed connect gives its reason in the reply and leaves the status idle, with no error. An
    // empty video id is shown as null, not as "".
    EXPECT_EQ(status(), core::json::dump(Json{{"connected", false},
                                              {"connecting", false},
                                              {"video_id", c.video.empty() ? Json() : Json(c.video)},
                                              {"error", nullptr}}));
  }

  // The video still exists but has no active chat, which must read differently from a video that
  // is not found.
  fake.endBroadcast("live-video");
  saveSettings(kKey, "live-video");
  auto ended = call(*core, "connect_youtube_chat");
  EXPECT_EQ(ended.json, quoted("Failed to get live chat ID: Video is not a live stream or chat is not active"));
  // A flag left set here would make the next connect answer that one is already under way.
  EXPECT_FALSE(core->record<youtube_chat::SharedState>().YOUTUBE_CONNECTING);
  EXPECT_FALSE(core->record<youtube_chat::SharedState>().YOUTUBE_POLL_TASK);
  EXPECT_TRUE(fake.requests("/liveChat/messages").empty());
  auto videos = fake.requests("/videos");
  ASSERT_FALSE(videos.empty());
  EXPECT_EQ(videos.back().query, fmt::format("part=liveStreamingDetails&id=live-video&key={}", kKey));
}

TEST_F(YouTubeApi, APeerThatIsDownFailsTheConnectAndIdles) {
  // Takes a port the system picks, notes its number and closes it again, which leaves an address
  // where a connection is refused at once instead of timing out.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const auto port = closed.serverPort();
  closed.close();
  setenv("CORVULINE_YOUTUBE_URL", fmt::format("http://127.0.0.1:{}/youtube/v3", port).c_str(), 1);
  saveSettings(kKey, "live-video");
  EXPECT_EQ(call(*core, "connect_youtube_chat").json,
            quoted("Failed to get live chat ID: Request failed: connection refused"));
  // A handle lookup that cannot reach the service reports a network error, unlike one the service
  // refuses, which says that the handle could not be resolved.
  EXPECT_EQ(detect(kKey, "@streamer").json, quoted("Network error: connection refused"));
  EXPECT_EQ(detect(kKey, "UCx").json, quoted("Network error: connection refused"));

  // The key never crosses a network in the clear.
  setenv("CORVULINE_YOUTUBE_URL", "http://example.com/youtube/v3", 1);
  EXPECT_EQ(detect(kKey, "UCx").json, quoted("Network error: the YouTube address must use HTTPS"));
  EXPECT_FALSE(core->record<youtube_chat::SharedState>().YOUTUBE_CONNECTING);
}

TEST_F(YouTubeApi, ConnectedConnectsAnswerAtOnceAndConcurrentOnesStartOneLoop) {
  core::TestClock clock;
  saveSettings(kKey, "live-video");
  auto a = core->call("connect_youtube_chat", "{}");
  auto b = core->call("connect_youtube_chat", "{}");
  // The second call is awaited first and is still the one turned away, because the first had
  // already marked the connect as under way.
  EXPECT_EQ(run(std::move(b)).json, quoted("Already connecting to YouTube"));
  EXPECT_EQ(run(std::move(a)).json, "true");
  // Each loop between polls is one waiter on the test clock, so exactly one waiter means one loop.
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));

  testing::internal::CaptureStdout();
  EXPECT_EQ(call(*core, "connect_youtube_chat").json, "true");
  auto out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "🔴 [YouTube] connect_youtube_chat called\n🔴 [YouTube] Already connected, returning true\n");
  // Three connects made one lookup and one poll between them, so neither the refused one nor the
  // late one reached the service.
  EXPECT_EQ(fake.requests("/videos").size(), 1u);
  EXPECT_EQ(fake.requests("/liveChat/messages").size(), 1u);
  EXPECT_EQ(core->record<youtube_chat::SharedState>().YOUTUBE_LIVE_CHAT_ID, "chat-1");
  EXPECT_EQ(status(), R"({"connected":true,"connecting":false,"video_id":"live-video","error":null})");
}

// The poll loop on the test clock: a wait of `ms` is exactly that long.
class YouTubePolling : public YouTubeApi {
 protected:
  void SetUp() override {
    // The base comes first: it sets the service's address and puts the live chat in place that the
    // messages are added to.
    YouTubeApi::SetUp();
    fake.addMessage("chat-1", "Early", "before the connect");
    fake.addMessage("chat-1", "Earlier", "history too");
    // The listener writes into this fixture's own list, so no event may arrive after the fixture's
    // members are gone; the base's TearDown stops the loop before that.
    core->events.listen("chat-message", [this](const Json& payload) { heard.push_back(payload); });
    saveSettings(kKey, "live-video");
  }
  std::size_t polls() { return fake.requests("/liveChat/messages").size(); }
  // The loop has asked `count` times and waits.
  void asked(std::size_t count) {
    // Both halves are needed. The request is counted before its answer has been dealt with; only
    // when the loop is back on the clock has it stored the lines and chosen its next wait.
    ASSERT_TRUE(waitUntil([&] { return polls() == count && clock.waiting() == 1; })) << polls();
  }
  // The wait is `ms` long: nothing is asked before it ends, the next request when it does.
  void waitsFor(std::uint64_t ms) {
    // For 45,000 the clock moves 44,999 ms and nothing may be asked, then 1 ms more brings the
    // request. It returns with the loop waiting again, so calls can follow one another. `ms` must
    // be at least 1, as the subtraction is unsigned.
    const auto before = polls();
    clock.advance(std::chrono::milliseconds(ms - 1));
    EXPECT_EQ(clock.waiting(), 1u);
    EXPECT_EQ(polls(), before);
    clock.advance(std::chrono::milliseconds(1));
    asked(before + 1);
  }
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    for (const auto& m : chat::get_chat_messages(500, core->record<chat::SharedState>()))
      out.push_back(m.username + ": " + m.message);
    return out;
  }

  // Built before SetUp runs, so it is in place before a loop starts its first wait.
  core::TestClock clock;
  std::vector<Json> heard;
};

TEST_F(YouTubePolling, SkipsTheHistoryThenBringsTextMessagesIn) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(call(*core, "connect_youtube_chat").json, "true");
  asked(1);
  auto out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("🔴 [YouTube] Settings loaded - API key present: true, Video ID: live-video\n"
                     "🔴 [YouTube] Got live chat ID: chat-1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("🔴 [YouTube] Starting chat poll loop (45s interval for quota)...\n"), std::string::npos);
  EXPECT_NE(out.find("🔴 [YouTube] Skipping 2 historical messages\n"), std::string::npos) << out;
  EXPECT_TRUE(stored().empty());
  auto first = fake.requests("/liveChat/messages").at(0);
  // The full query shows that the first request carries no page token.
  EXPECT_EQ(first.query, fmt::format("liveChatId=chat-1&part=snippet%2CauthorDetails&key={}", kKey));

  fake.addMessage("chat-1", "Ann", "hi there");
  // A recorded item that is no text message, placed between two that are, to show that it is
  // passed over without losing its neighbours.
  fake.addItem("chat-1", fakes::snapshot("youtube", "liveChatMessages").at("items").at(1));
  fake.addMessage("chat-1", "Bo", "second");
  waitsFor(45'000);  // the suggested 5000 ms is below the floor
  EXPECT_EQ(stored(), (std::vector<std::string>{"Ann: hi there", "Bo: second"}));
  // Each stored message is also sent out once as an event, and the skipped item is not.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].at("platform"), "youtube");
  EXPECT_EQ(heard[0].at("color"), "#FF0000");
  EXPECT_EQ(heard[0].at("badges"), Json::array());
  EXPECT_EQ(fake.requests("/liveChat/messages").at(1).params.find("pageToken")->second, "page-2");

  // Nothing new: nothing stored twice; the page token moves on.
  waitsFor(45'000);
  EXPECT_EQ(stored().size(), 2u);
  // The service's token counts the items already given out: the 2 of the history made `page-2`,
  // and the 3 added since make `page-5`. The item that was not shown counts as well.
  EXPECT_EQ(fake.requests("/liveChat/messages").at(2).params.find("pageToken")->second, "page-5");
}

TEST_F(YouTubePolling, FollowsTheSuggestedWaitAndPausesOnRateLimits) {
  // Above the 45 s floor, so the suggestion is used as it stands.
  fake.setPollingInterval(60'000);
  ASSERT_EQ(call(*core, "connect_youtube_chat").json, "true");
  asked(1);
  waitsFor(60'000);

  testing::internal::CaptureStdout();
  // The last argument is how often the canned answer is given: once, after which the service
  // answers for itself again.
  fake.answer("/liveChat/messages", 429, fakes::snapshot("youtube", "errors").at("rateLimitExceeded").dump(), 1);
  waitsFor(60'000);  // this one is refused
  auto out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("🔴 [YouTube] API error: 429 Too Many Requests\n"
                     "🔴 [YouTube] Rate limited or quota exceeded, waiting 5 minutes...\n"),
            std::string::npos)
      << out;
  // The token is kept across the refusal.
  auto seen = fake.requests("/liveChat/messages");
  EXPECT_EQ(seen.at(2).params.find("pageToken")->second, "page-2");

  fake.setPollingInterval(std::nullopt);
  waitsFor(300'000);  // an answer without a suggestion leaves the pause as it is
  fake.setPollingInterval(50'000);
  // A new suggestion shows one wait late. The request at the end of this pause is the first to be
  // told 50,000, so the wait after it is the first of that length.
  waitsFor(300'000);
  waitsFor(50'000);

  // An answer without a next page token: the next request goes without one.
  fake.answer("/liveChat/messages", 200, R"({"items":[],"pollingIntervalMillis":45000})", 1);
  // The request that ends this wait gets the canned answer, so its 45,000 ms hold for the next
  // wait, and the request after that is the one without a token.
  waitsFor(50'000);
  waitsFor(45'000);
  // The list is a copy taken earlier, so it has to be fetched again to include the newer requests.
  seen = fake.requests("/liveChat/messages");
  EXPECT_EQ(seen.back().params.count("pageToken"), 0u);

  // A page that does not read keeps the token and the wait; the quota's refusal pauses too.
  fake.answer("/liveChat/messages", 200, R"({"items":[{"id":"x"}]})", 1);
  waitsFor(50'000);
  fake.setQuota(0);
  // The request before this wait got the page that does not read, so the 50,000 ms stay in force.
  // The request at its end meets the empty quota and brings the five-minute pause.
  waitsFor(50'000);
  waitsFor(300'000);
}

// A chat that YouTube says is over is no silent success: the status says why, on the Chat screen
// and in Settings alike, while the loop polls on as before; a good answer clears it.
TEST_F(YouTubePolling, AnEndedChatIsTheStatusErrorWhilePollingGoesOn) {
  // Has to listen before the connect, or the first event, the one that says `connecting`, would be
  // missed.
  testing_support::StatusEvents pages(*core, "youtube-chat-status-changed");
  ASSERT_EQ(call(*core, "connect_youtube_chat").json, "true");
  asked(1);
  const Json connected = {{"connected", true}, {"connecting", false}, {"video_id", "live-video"}, {"error", nullptr}};
  EXPECT_TRUE(pages.reach(connected));
  EXPECT_EQ(pages.seen.front(),
            (Json{{"connected", false}, {"connecting", true}, {"video_id", "live-video"}, {"error", nullptr}}));

  const auto errors = fakes::snapshot("youtube", "errors");
  // Given without a count, this answer stays in force until clearAnswers, so the polls that follow
  // are refused as well.
  fake.answer("/liveChat/messages", 403, errors.at("liveChatEnded").dump());
  waitsFor(45'000);
  Json ended = connected;
  ended["error"] = "The live chat has ended";
  EXPECT_TRUE(pages.reach(ended));
  EXPECT_EQ(status(), ended.dump());
  waitsFor(300'000);  // still asked, after the pause a 403 brings
  waitsFor(300'000);
  EXPECT_EQ(pages.seen.back(), ended) << "the same reason is told once";

  fake.clearAnswers();
  // A different reason takes the place of the one shown, with no good answer in between.
  fake.answer("/liveChat/messages", 404, errors.at("liveChatNotFound").dump());
  waitsFor(300'000);
  Json gone = connected;
  gone["error"] = "The live chat was not found";
  EXPECT_TRUE(pages.reach(gone));

  fake.clearAnswers();
  waitsFor(300'000);  // the pause stays until an answer suggests a wait again
  EXPECT_TRUE(pages.reach(connected));
  EXPECT_EQ(status(), connected.dump());

  fake.answer("/liveChat/messages", 403, errors.at("liveChatDisabled").dump());
  // The good answer before this wait suggested 5000 ms, which the floor raises to 45,000, so the
  // long pause is over.
  waitsFor(45'000);
  EXPECT_EQ(Json::parse(status()).at("error"), "The live chat is disabled for this broadcast");
  // A disconnect forgets it, and so does the next connect.
  EXPECT_EQ(call(*core, "disconnect_youtube_chat").json, "null");
  EXPECT_TRUE(
      pages.reach(Json{{"connected", false}, {"connecting", false}, {"video_id", "live-video"}, {"error", nullptr}}));
}

TEST_F(YouTubePolling, ADisconnectEndsAWaitingLoopAndANewConnectStartsAfresh) {
  ASSERT_EQ(call(*core, "connect_youtube_chat").json, "true");
  asked(1);
  // Keeps its own reference to the task, so that the old loop can still be asked about after the
  // disconnect.
  auto loop = core->record<youtube_chat::SharedState>().YOUTUBE_POLL_TASK;
  EXPECT_EQ(call(*core, "disconnect_youtube_chat").json, "null");
  EXPECT_TRUE(loop->stopped());
  EXPECT_EQ(status(), R"({"connected":false,"connecting":false,"video_id":"live-video","error":null})");
  EXPECT_FALSE(core->record<youtube_chat::SharedState>().YOUTUBE_LIVE_CHAT_ID);
  EXPECT_TRUE(testing_support::loopTurns());
  // Longer than both the 45 s wait and the five-minute pause, so a loop that had survived would
  // have polled by now.
  clock.advance(std::chrono::minutes(10));
  EXPECT_TRUE(testing_support::loopTurns());
  EXPECT_EQ(polls(), 1u);

  ASSERT_EQ(call(*core, "connect_youtube_chat").json, "true");
  // The count covers both loops: one request from the old one and the new one's first.
  asked(2);
  fake.addMessage("chat-1", "Ann", "after");
  waitsFor(45'000);
  // The new loop treats its own first page as history again, so `Early` and `Earlier` are not
  // stored.
  EXPECT_EQ(stored(), (std::vector<std::string>{"Ann: after"}));
}

TEST_F(YouTubePolling, ALoopFindingItselfDisconnectedEndsAndLinesWithoutAHandleAreOnlyStored) {
  auto& youtube = core->record<youtube_chat::SharedState>();
  // The loop is started by hand here, without the connect command, so the flag it checks on waking
  // must be set first.
  youtube.YOUTUBE_CONNECTED = true;
  auto task = std::make_shared<youtube_chat::PollTask>();
  testing::internal::CaptureStdout();
  core::spawn(youtube_chat::poll_youtube_chat(
                  task, {youtube, core->record<chat::SharedState>(), core->record<chat_notifications::SharedState>()},
                  kKey, "chat-1"),
              "test poll");
  asked(1);
  fake.addMessage("chat-1", "Ann", "quiet");
  waitsFor(45'000);
  EXPECT_EQ(stored(), (std::vector<std::string>{"Ann: quiet"}));
  // The records handed to the loop include no way to send events, so the line reaches the store
  // and no listener.
  EXPECT_TRUE(heard.empty());

  // Clears just the flag and does not stop the task, so the loop has to find out for itself when
  // its wait ends.
  youtube.YOUTUBE_CONNECTED = false;
  clock.advance(std::chrono::milliseconds(45'000));
  ASSERT_TRUE(testing_support::loopTurns());
  auto out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("🔴 [YouTube] Disconnected, stopping poll loop\n"), std::string::npos) << out;
  // Still the two requests from before: the flag is checked before the next one is sent, and no
  // waiter is left on the clock.
  EXPECT_EQ(polls(), 2u);
  EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(YouTubeApi, TheKeyIsInNoLineAndNoErrorText) {
  // Printed lines and log lines are captured separately, since the key could turn up in either.
  testing_support::LogCapture logs;
  testing::internal::CaptureStdout();
  std::vector<std::string> answers;
  saveSettings(kKey, "live-video");
  answers.push_back(detect(kKey, "@streamer").json);
  answers.push_back(detect(kKey, "plain").json);
  // Error bodies and failed connections make the texts most likely to quote a URL, so the test
  // goes through an error answer and an unreachable port as well as the good paths.
  fake.answer("/search", 500, "oops");
  answers.push_back(detect(kKey, "UCstreamer0000000000000a").json);
  fake.answer("/videos", 500, "oops");
  answers.push_back(call(*core, "connect_youtube_chat").json);
  answers.push_back(call(*core, "get_youtube_chat_status").json);
  setenv("CORVULINE_YOUTUBE_URL", "http://127.0.0.1:1/youtube/v3", 1);
  answers.push_back(detect(kKey, "@streamer").json);
  answers.push_back(detect(kKey, "UCstreamer0000000000000a").json);
  answers.push_back(call(*core, "connect_youtube_chat").json);
  auto out = testing::internal::GetCapturedStdout();
  // Makes sure that the search URL was printed at all; without it the next check would pass on
  // empty output.
  EXPECT_NE(out.find("Search URL"), std::string::npos);
  EXPECT_EQ(out.find(kKey), std::string::npos) << out;
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
  for (const auto& answer : answers) EXPECT_EQ(answer.find(kKey), std::string::npos) << answer;
}

}  // namespace
