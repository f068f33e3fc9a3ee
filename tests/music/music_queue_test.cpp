// The song-request queue through its commands as the page calls them, with the look-up answered
// by the yt-dlp stand-in, and its file "music_state.json" in a temporary home.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "features/music/queue.h"
#include "core/json.h"
#include "support/support.h"
#include "support/yt_dlp_rig.h"

namespace {

using core::json::Json;
using testing_support::call;
using testing_support::slurp;

class MusicQueue : public ::testing::Test {
 protected:
  // Every look-up goes by the stand-in; should one fall back, it meets a closed loopback port.
  void SetUp() override { setenv("CORVULINE_YOUTUBE_OEMBED_URL", "http://127.0.0.1:9/oembed", 1); }
  void TearDown() override { unsetenv("CORVULINE_YOUTUBE_OEMBED_URL"); }
  // The state a command answered; fails the test when it failed.
  Json state(const std::string& name, const Json& args = Json::object()) {
    auto reply = call(*core, name, args.dump());
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    return Json::parse(reply.json);
  }
  // Adds the video the stand-in describes with this page address and length; the error text or "".
  std::string add(const std::string& address, double seconds = 200) {
    auto output = testing_support::YtDlpRig::sample();
    output["webpage_url"] = address;
    output["duration"] = seconds;
    ytDlp.answer(output);
    auto reply = call(*core, "add_song_to_queue", Json{{"url", "https://youtu.be/x"}, {"requestedBy", "Ann"}}.dump());
    return reply.ok ? "" : Json::parse(reply.json).get<std::string>();
  }
  static std::string video(int n) { return "https://www.youtube.com/watch?v=v" + std::to_string(n); }
  std::vector<std::string> queued() {
    const auto now = state("get_music_state");
    std::vector<std::string> out;
    for (const auto& song : now["queue"]) out.push_back(song["sourceUrl"]);
    return out;
  }
  std::filesystem::path file() { return *music::get_music_state_path(); }

  testing_support::TempHome home;
  testing_support::YtDlpRig ytDlp{home.path()};
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
};

TEST_F(MusicQueue, AnAddedSongWaitsWithItsRequesterAndIsSaved) {
  EXPECT_EQ(add(video(1)), "");
  const auto saved = state("get_music_state");
  ASSERT_EQ(saved["queue"].size(), 1u);
  EXPECT_EQ(saved["queue"][0]["requestedBy"], "Ann");
  EXPECT_TRUE(saved["currentSong"].is_null()) << "adding never starts playback";
  EXPECT_FALSE(saved["isPlaying"]);

  // Written pretty with a two-space indent, keys in the record's order, no final newline.
  const auto text = slurp(file());
  EXPECT_TRUE(text.starts_with("{\n  \"queue\": [\n    {\n      \"id\": ")) << text;
  EXPECT_TRUE(text.ends_with("\"history\": []\n}")) << text;
  EXPECT_NE(text.find("\"currentSong\": null,\n  \"isPlaying\": false,\n  \"volume\": 0,\n  \"divedeMuted\": false,"
                      "\n  \"positionSeconds\": 0,"),
            std::string::npos);
}

TEST_F(MusicQueue, TheLimitsRefuseARequestAndChangeNothing) {
  EXPECT_EQ(add(video(1), 14400), "") << "exactly the longest allowed";
  EXPECT_EQ(add(video(2), 14401), "Song is too long (14401 seconds, max is 14400)");
  EXPECT_EQ(add(video(1)), "This song is already in the queue") << "queued";
  state("skip_song");
  EXPECT_EQ(add(video(1)), "This song is already in the queue") << "current";
  state("skip_song");
  EXPECT_EQ(add(video(1)), "") << "only in history: welcome again";
  const auto before = slurp(file());
  EXPECT_EQ(add(video(1)), "This song is already in the queue");
  EXPECT_EQ(slurp(file()), before) << "a refusal saves nothing";

  // Fifty waiting and one current: the current song does not count, the fifty do.
  state("clear_queue");
  for (int n = 10; n < 59; ++n) ASSERT_EQ(add(video(n)), "");
  state("toggle_playback");  // the first becomes current: 48 wait
  EXPECT_EQ(add(video(100)), "");
  EXPECT_EQ(add(video(101)), "");
  EXPECT_EQ(add(video(102)), "Queue is full (max 50 songs)");
  EXPECT_EQ(state("get_music_state")["queue"].size(), 50u);

  // Duplicates allowed and a smaller queue, through the settings; they are written beside the state.
  const Json settings{{"maxQueueSize", 51},
                      {"maxSongDuration", 10},
                      {"allowDuplicates", true},
                      {"requireChannelPoints", false},
                      {"channelPointCost", 100}};
  ASSERT_TRUE(call(*core, "save_music_settings", Json{{"settings", settings}}.dump()).ok);
  EXPECT_EQ(state("get_music_settings"), settings);
  EXPECT_EQ(slurp(file().parent_path() / "music_settings.json"), core::json::dumpPretty(settings));
  EXPECT_EQ(add(video(100), 0), "") << "a duplicate, and an unknown length is never too long";
  EXPECT_EQ(add(video(103), 11), "Song is too long (11 seconds, max is 10)");
}

TEST_F(MusicQueue, SkippingAndTogglingMoveTheQueueAlong) {
  // Nothing at all: a skip only stops, a toggle turns playing on with nothing to play.
  auto s = state("skip_song");
  EXPECT_FALSE(s["isPlaying"]);
  s = state("toggle_playback");
  EXPECT_TRUE(s["isPlaying"]);
  EXPECT_TRUE(s["currentSong"].is_null());
  s = state("toggle_playback");
  EXPECT_FALSE(s["isPlaying"]);

  // A song added then: the toggle starts it from its start.
  ASSERT_EQ(add(video(1)), "");
  s = state("toggle_playback");
  EXPECT_EQ(s["currentSong"]["sourceUrl"], video(1));
  EXPECT_TRUE(s["isPlaying"]);
  EXPECT_TRUE(s["queue"].empty());
  EXPECT_FALSE(state("toggle_playback")["isPlaying"]) << "a current song: the toggle pauses";

  // Fifty-one songs through skip_song: the oldest falls out of the history.
  for (int n = 2; n <= 51; ++n) ASSERT_EQ(add(video(n)), "");
  for (int n = 0; n < 50; ++n) s = state("skip_song");
  EXPECT_EQ(s["currentSong"]["sourceUrl"], video(51));
  EXPECT_TRUE(s["isPlaying"]);
  EXPECT_EQ(s["history"].size(), 50u);
  s = state("skip_song");
  EXPECT_TRUE(s["currentSong"].is_null());
  EXPECT_FALSE(s["isPlaying"]);
  ASSERT_EQ(s["history"].size(), 50u);
  EXPECT_EQ(s["history"][0]["sourceUrl"], video(2)) << "video 1 went first";
  EXPECT_EQ(s["history"][49]["sourceUrl"], video(51));
  EXPECT_EQ(state("get_music_history"), s["history"]);
}

TEST_F(MusicQueue, ReorderRemoveVolumeAndMute) {
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(add(video(n)), "");
  const auto ids = state("get_music_state")["queue"];
  const std::string first = ids[0]["id"];

  state("reorder_queue", {{"songId", first}, {"newIndex", 99}});
  EXPECT_EQ(queued(), (std::vector{video(2), video(3), video(1)})) << "past the end: to the end";
  state("reorder_queue", {{"songId", first}, {"newIndex", 0}});
  EXPECT_EQ(queued(), (std::vector{video(1), video(2), video(3)}));
  EXPECT_EQ(state("reorder_queue", {{"songId", "none"}, {"newIndex", 0}})["queue"], ids);
  EXPECT_EQ(state("remove_song_from_queue", {{"songId", "none"}})["queue"], ids);
  EXPECT_EQ(state("remove_song_from_queue", {{"songId", first}})["queue"].size(), 2u);

  EXPECT_EQ(state("set_music_volume", {{"volume", 150}})["volume"], 100);
  EXPECT_EQ(state("set_music_volume", {{"volume", 0}})["volume"], 0);
  EXPECT_TRUE(state("toggle_divede_mute")["divedeMuted"]);
  EXPECT_FALSE(call(*core, "set_music_volume", R"({"volume": -1})").ok) << "not a volume";

  // The position lives in memory only: the next reload forgets it.
  EXPECT_EQ(call(*core, "update_playback_position", R"({"position": 42})").json, "null");
  EXPECT_EQ(state("get_music_state")["positionSeconds"], 42);
  EXPECT_EQ(state("init_music_state")["positionSeconds"], 0);
}

TEST_F(MusicQueue, TheSavedQueueOutlivesTheRunAndAnEarlyRequest) {
  ASSERT_EQ(add(video(1)), "");
  state("set_music_volume", {{"volume", 70}});

  // A new run: a chat request before the screen's first reload keeps the last run's queue.
  core = std::make_unique<app::Program>();
  ASSERT_EQ(add(video(2)), "");
  EXPECT_EQ(queued(), (std::vector{video(1), video(2)}));
  EXPECT_EQ(state("init_music_state")["volume"], 70);
}

TEST_F(MusicQueue, AFileThatDoesNotReadGivesTheDefaultsAndIsSetAside) {
  const Json song{{"id", "s1"},
                  {"title", "T"},
                  {"artist", "A"},
                  {"durationSeconds", 5},
                  {"thumbnailUrl", ""},
                  {"sourceUrl", video(1)},
                  {"sourceType", "youtube"},
                  {"requestedBy", "Ann"},
                  {"requestedAt", "2026-12-15T12:00:00+00:00"}};
  const Json whole{{"queue", {song}},      {"currentSong", nullptr}, {"isPlaying", false},      {"volume", 30},
                   {"divedeMuted", false}, {"positionSeconds", 0},   {"history", Json::array()}};
  const auto readsAs = [&](const std::string& text) {
    testing_support::put(file(), text);
    return state("init_music_state");
  };
  // Readable forms: keys in any order and unknown ones, a missing current song, arrays of values.
  Json shuffled = Json::parse(R"({"extra": 1})");
  for (auto it = whole.rbegin(); it != whole.rend(); ++it)
    if (it.key() != "currentSong") shuffled[it.key()] = it.value();
  EXPECT_EQ(readsAs(shuffled.dump())["volume"], 30);
  Json asArray = Json::array();
  for (const auto& [key, value] : whole.items()) asArray.push_back(value);
  asArray[0][0] = Json::array();
  for (const auto& [key, value] : song.items()) asArray[0][0].push_back(value);
  EXPECT_EQ(readsAs(asArray.dump())["queue"][0]["title"], "T");

  Json noVolume = whole;
  noVolume.erase("volume");
  Json songShort = whole;
  songShort["queue"][0].erase("requestedAt");
  for (const auto& broken :
       {noVolume.dump(), songShort.dump(), std::string(R"({"volume": 1, "volume": 2})"), std::string("{\"queue\": ")}) {
    EXPECT_EQ(readsAs(broken), core::json::write(music::MusicQueueState{})) << broken;
  }
  // The last damaged file is kept aside before the next save replaces it.
  state("toggle_divede_mute");
  EXPECT_EQ(testing_support::setAsideCopies(file()).size(), 1u);
}

}  // namespace
