// Text-to-speech: the speech command's arguments, the queue's rules and its two consumers, the
// settings, counters and history files, the overlay's JSON, the reward configurations and the
// three roads by which redemptions reach the queue. Speech goes to a stand-in espeak-ng first on
// PATH that records its arguments and holds while the test says so; once, the real espeak-ng
// speaks into a PulseAudio daemon of the test's own.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "features/eventsub/router.h"
#include "features/redemptions/control.h"
#include "features/redemptions/tts_rewards.h"
#include "features/tts/queue.h"
#include "features/tts/speech.h"
#include "features/tts/state.h"
#include "core/clock.h"
#include "core/folders.h"
#include "core/json.h"
#include "core/stamps.h"
#include "fakes/eventsub/server.h"
#include "features/eventsub/state.h"
#include "features/redemptions/state.h"
#include "peers/twitch/state.h"
#include "support/helix_rig.h"
#include "support/pulse_rig.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using core::json::Json;
using testing_support::LogCapture;
using testing_support::run;
using testing_support::waitUntil;
using namespace std::chrono_literals;

// ---- the speech command, without running it ---------------------------------------------------

TEST(TtsSpeech, CommandsTakeTheRateAndTheTextAsArgumentsOfTheirOwn) {
  // The expected numbers follow 100 + 200 × rate: 0.25 gives 150 and 1.0 gives 300. The last two
  // entries are the edges: 0.0125 comes to 102.5 and is written as 102, and a rate of -0.5 ends at
  // 0.
  const std::pair<float, const char*> rates[] = {{0.0f, "100"}, {0.25f, "150"},   {0.5f, "200"},
                                                 {1.0f, "300"}, {0.0125f, "102"}, {-0.5f, "0"}};
  for (const auto& [rate, text] : rates) EXPECT_EQ(tts::rate_text(rate), text) << rate;

  // The text is an argument of its own, so no shell ever reads it and "a; rm -rf ~" is only words
  // to speak. The "--" before it ends the options; without it a message such as "-hello" would be
  // taken for a flag.
  EXPECT_EQ(tts::espeak_command("200", "-hello"), (tts::SpeechCommand{"espeak-ng", {"-s", "200", "--", "-hello"}}));
  EXPECT_EQ(tts::say_command("150", "a; rm -rf ~"), (tts::SpeechCommand{"say", {"-r", "150", "--", "a; rm -rf ~"}}));
}

TEST(TtsSpeech, FilterMasksLowerAndUpperCaseOccurrencesAnywhere) {
  // A masked word keeps its length, one asterisk per letter, and the rest of the text stays.
  // Matching ignores word boundaries, so "button" and "spicy" lose their first four letters. Only
  // all-lower and all-upper spellings match, which is why "Button" passes unchanged. A word
  // repeated without a gap is masked both times.
  const std::pair<const char*, const char*> cases[] = {{"button", "****on"},
                                                       {"BUTTON", "****ON"},
                                                       {"Button", "Button"},
                                                       {"spicy", "****y"},
                                                       {"hello chat", "hello chat"},
                                                       {"shitshit", "********"},
                                                       {"", ""}};
  for (const auto& [text, masked] : cases) EXPECT_EQ(tts::mask_profanity(text), masked) << text;
}

// ---- a home, a stand-in espeak-ng and the application core ------------------------------------

// A stand-in espeak-ng that writes its arguments as one line into `calls` and waits while `hold`
// exists.
class FakeSpeaker {
 public:
  // Puts its folder in front of PATH, so the name espeak-ng finds the script before an installed
  // one while sh and sleep are still found further on. It has to exist before the core starts a
  // speech command.
  explicit FakeSpeaker(const fs::path& home) : dir_(home / "speaker") {
    fs::create_directories(dir_);
    // The script appends its line before it looks at `hold`, so a recorded call means the command
    // has started, not that it has ended. "$*" joins the arguments with spaces: a line such as "-s
    // 200 -- hi" shows their order but not where one argument ends and the next begins.
    testing_support::put(dir_ / "espeak-ng", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (dir_ / "calls").string() +
                                                 "'\nwhile [ -e '" + (dir_ / "hold").string() +
                                                 "' ]; do sleep 0.01; done\n");
    fs::permissions(dir_ / "espeak-ng", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // replaced the variable.
    previousPath_ = path ? path : "";
    setenv("PATH", (dir_.string() + ":" + previousPath_).c_str(), 1);
  }
  ~FakeSpeaker() {
    // A script still waiting would loop for as long as `hold` exists, so it is let go before PATH
    // is put back.
    release();
    setenv("PATH", previousPath_.c_str(), 1);
  }

  // One entry per started command, oldest first. Before the first call the file does not exist,
  // the stream fails to open and the result is empty.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "calls");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits for at least `times` starts and gives false when the wait runs out. Since more calls
  // also satisfy it, tests that forbid extra speech compare the exact count afterwards.
  bool called(std::size_t times) const {
    return waitUntil([&] { return calls().size() >= times; });
  }
  void hold() { testing_support::put(dir_ / "hold", ""); }
  // Removing a file that is not there is no error, so the test, TearDown and the destructor may
  // each call this.
  void release() { fs::remove(dir_ / "hold"); }
  // Nothing on PATH answers to espeak-ng.
  void remove() { setenv("PATH", (dir_ / "none").c_str(), 1); }

 private:
  fs::path dir_;
  std::string previousPath_;
};

// Waits, before the home goes, until no thread of the queue speaks or writes any more.
bool quiet(tts::State& s) {
  // Both conditions are looked at together under the speaking mutex. Neither is enough alone: a
  // processor between two messages may have nothing speaking, and tts_process_next or tts_speak
  // can be speaking with no processor running.
  return waitUntil([&s] {
    std::lock_guard held(s.TTS_SPEAKING.mutex);
    return !s.TTS_PROCESSOR_RUNNING && s.TTS_SPEAKING.running == 0;
  });
}

// The fields other than id, text and cost are fixed or built from the id, and `queued_at` is a
// constant, so whole JSON texts can be compared.
Json message(const std::string& id, const std::string& text, std::uint32_t cost = 0) {
  return Json{
      {"id", id},     {"user_name", "user-" + id}, {"text", text}, {"reward_id", "r1"}, {"reward_title", "Say it"},
      {"cost", cost}, {"queued_at", 1765800000}};
}

Json settings(bool enabled = true, bool queueEnabled = true, int maxLength = 10, bool filter = false,
              bool chaos = false) {
  // Called without arguments, this equals the settings the core starts with when no file is
  // stored; several tests compare the two. The rate of 0.5 is the reason for "-s 200" in the
  // recorded calls.
  return Json{{"enabled", enabled},
              {"voice_rate", 0.5},
              {"voice_pitch", 1.0},
              {"volume", 1.0},
              {"queue_enabled", queueEnabled},
              {"max_queue_length", maxLength},
              {"profanity_filter", filter},
              {"chaos_mode", chaos}};
}

// Drives the core through its commands by name, as the page does, and reaches into tts::State only
// to start the processor or to wait for it. Each test gets a fresh home, so files put there before
// the first command stand for what an earlier run stored.
class Tts : public ::testing::Test {
 protected:
  // The order matters: while `hold` exists a speaking thread cannot finish and quiet() would run
  // out of time. It happens here and not in a destructor because the core and the home must both
  // still exist while the threads write their last files.
  void TearDown() override {
    speaker.release();
    EXPECT_TRUE(quiet(speech()));
  }

  fs::path dataFile(const std::string& name) const { return core::folders::appSupport() / name; }

  // "ok: <result>" or the error text.
  std::string outcome(const std::string& name, const Json& args = Json::object()) {
    // A refusal is answered as a JSON string and is unwrapped to plain text. A success keeps its
    // raw JSON, so comparisons also cover key order and the way numbers are written.
    auto reply = testing_support::call(rig.core, name, core::json::dump(args));
    if (reply.ok) return "ok: " + reply.json;
    return core::json::parse(reply.json)->get<std::string>();
  }
  // For calls that must succeed. A refusal is noted as a test failure, but the reply is still
  // parsed and handed back, so the test goes on.
  Json result(const std::string& name, const Json& args = Json::object()) {
    auto reply = testing_support::call(rig.core, name, core::json::dump(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    return *core::json::parse(reply.json);
  }
  std::string enqueue(const std::string& id, const std::string& text = "hi", std::uint32_t cost = 0) {
    return outcome("tts_enqueue_redemption", Json{{"redemption", message(id, text, cost)}});
  }
  // The same record the commands work on, so a processor started on it takes the messages that
  // enqueue() queued.
  tts::State& speech() { return rig.core.record<tts::State>(); }
  void configure(const Json& record) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(outcome("tts_save_settings", Json{{"settings", record}}), "ok: null");
  }

  // The order of these members is needed: `speaker` is built from the path of `home`, and `rig`
  // comes after both so that its core starts with the new home and PATH. They are destroyed in
  // reverse, the core first and the folder last.
  testing_support::TempHome home;
  FakeSpeaker speaker{home.path()};
  LogCapture log;
  testing_support::HelixRig rig;
};

TEST_F(Tts, EnqueueRefusesAFullQueueFirstThenADisabledOne) {
  // Queue limit 2, text-to-speech off: room left says disabled, a full queue says full.
  configure(settings(true, true, 2));
  // Points are counted when a message is queued, not when it is spoken: the 7 is in the total
  // while the completed count is still 0.
  EXPECT_EQ(enqueue("a", "hi", 7),
            R"(ok: {"total_redemptions":1,"pending_count":1,"completed_count":0,"total_points_spent":7})");
  configure(settings(false, true, 2));
  EXPECT_EQ(enqueue("b"), "TTS is disabled");
  configure(settings(true, true, 2));
  EXPECT_TRUE(enqueue("b").starts_with("ok: "));
  configure(settings(false, true, 2));
  // The queue now holds "a" and "b", 2 of 2, and speech is off, so both refusals apply. The answer
  // shows that the length is checked before the switch.
  EXPECT_EQ(enqueue("c"), "TTS queue is full");
  // A refusal changed nothing.
  EXPECT_EQ(result("tts_get_stats"),
            Json::parse(R"({"total_redemptions":2,"pending_count":2,"completed_count":0,"total_points_spent":7})"));
  EXPECT_EQ(result("tts_get_queue").size(), 2u);

  // A limit of 0 means no room at all, not an unlimited queue.
  configure(settings(true, true, 0));
  EXPECT_EQ(enqueue("d"), "TTS queue is full");
  // With `queue_enabled` off the limit no longer counts, even at 0: the twelve new messages join
  // the two already waiting, which makes 14.
  configure(settings(true, false, 0));
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(enqueue("many-" + std::to_string(i)).starts_with("ok: "));
  EXPECT_EQ(result("tts_get_queue").size(), 14u);

  // Removal by id takes the oldest of two with the id; clearing never drops pending below zero.
  EXPECT_EQ(outcome("tts_remove_from_queue", Json{{"id", "nobody"}}), "ok: false");
  EXPECT_EQ(outcome("tts_remove_from_queue", Json{{"id", "a"}}), "ok: true");
  EXPECT_EQ(result("tts_get_queue")[0]["id"], "b");
  EXPECT_EQ(outcome("tts_clear_queue"), "ok: null");
  EXPECT_EQ(result("tts_get_stats")["pending_count"], 0);
  EXPECT_EQ(result("tts_get_queue"), Json::array());

  // A message without every key is refused before anything happens.
  Json partial = message("e", "hi");
  // Even `cost`, which a message could do without, is required, and the answer names the missing
  // key.
  partial.erase("cost");
  EXPECT_NE(outcome("tts_enqueue_redemption", Json{{"redemption", partial}}).find("missing field `cost`"),
            std::string::npos);
}

TEST_F(Tts, StoredCountersAreTheStartingPoint) {
  testing_support::put(
      dataFile("tts_stats.json"),
      R"({"total_redemptions":5,"pending_count":1,"completed_count":4,"total_points_spent":500,"extra":1})");
  // Counting goes on from the file, though nothing asked for the counters first: 5 + 1
  // redemptions, 1 + 1 pending and 500 + 100 points.
  EXPECT_EQ(enqueue("a", "hi", 100),
            R"(ok: {"total_redemptions":6,"pending_count":2,"completed_count":4,"total_points_spent":600})");
  ASSERT_EQ(outcome("tts_process_next").substr(0, 10), R"(ok: {"id":)");
  // Processing moved one message from pending (2 to 1) to completed (4 to 5) and left the other
  // two counters alone. The whole text is compared, so the two-space indent, the key order and the
  // missing final newline are fixed too. The unknown key "extra" was accepted on reading and is
  // gone after the save.
  EXPECT_EQ(
      testing_support::slurp(dataFile("tts_stats.json")),
      "{\n  \"total_redemptions\": 6,\n  \"pending_count\": 1,\n  \"completed_count\": 5,\n  \"total_points_spent\": 600\n}");
  EXPECT_EQ(outcome("tts_reset_stats"), "ok: null");
  EXPECT_EQ(result("tts_get_stats"),
            Json::parse(R"({"total_redemptions":0,"pending_count":0,"completed_count":0,"total_points_spent":0})"));
}

TEST_F(Tts, BrokenCountersAreLoggedAndKeptAside) {
  // One missing counter makes the whole file unusable: the three that are present are not taken
  // over either, so the total reads 0 and not 5.
  testing_support::put(dataFile("tts_stats.json"), R"({"total_redemptions":5,"pending_count":1,"completed_count":4})");
  EXPECT_EQ(result("tts_get_stats")["total_redemptions"], 0);
  EXPECT_TRUE(log.contains("[TTSStats] Failed to parse: missing field `total_points_spent`"));
  ASSERT_TRUE(enqueue("a").starts_with("ok: "));
  ASSERT_TRUE(outcome("tts_process_next").starts_with("ok: "));
  // Queueing and processing both change the counters, yet the unreadable file is set aside just
  // once.
  EXPECT_EQ(testing_support::setAsideCopies(dataFile("tts_stats.json")).size(), 1u);
}

TEST_F(Tts, SettingsFileHoldsTenLinesWithShortFloats) {
  EXPECT_EQ(result("tts_get_settings"), settings());
  EXPECT_FALSE(fs::exists(dataFile("tts_settings.json")));
  Json record = settings();
  // 0.3 has no exact binary form, and a float widened to double would print as
  // 0.30000001192092896. The file has to show the short form.
  record["voice_rate"] = 0.3;
  configure(record);
  EXPECT_EQ(testing_support::slurp(dataFile("tts_settings.json")),
            "{\n  \"enabled\": true,\n  \"voice_rate\": 0.3,\n  \"voice_pitch\": 1.0,\n  \"volume\": 1.0,\n"
            "  \"queue_enabled\": true,\n  \"max_queue_length\": 10,\n  \"profanity_filter\": false,\n"
            "  \"chaos_mode\": false\n}");
  // The file is read once a run: a hand edit now changes nothing.
  testing_support::put(dataFile("tts_settings.json"), core::json::dump(settings(false)));
  EXPECT_EQ(result("tts_get_settings")["enabled"], true);
  // An argument without a required key changes nothing.
  Json partial = settings(false);
  partial.erase("max_queue_length");
  EXPECT_NE(outcome("tts_save_settings", Json{{"settings", partial}}).find("missing field `max_queue_length`"),
            std::string::npos);
  EXPECT_EQ(result("tts_get_settings")["enabled"], true);

  // A save that cannot be written answers why and still steers speech.
  fs::remove_all(core::folders::appSupport());
  // A plain file where the data folder belongs makes creating the folder fail whatever rights the
  // test runs with; taking away write permission would not stop root.
  testing_support::put(core::folders::appSupport(), "not a folder");
  EXPECT_TRUE(outcome("tts_save_settings", Json{{"settings", settings(false)}})
                  .starts_with("Failed to create data directory: "));
  EXPECT_EQ(result("tts_get_settings")["enabled"], false);
  EXPECT_EQ(enqueue("a"), "TTS is disabled");
}

TEST_F(Tts, StoredSettingsSteerFromTheFirstMessageOn) {
  Json stored = settings(false);
  // `chaos_mode` may be missing from a stored file and then reads as false, while the other stored
  // values still count. Compare the next test, where a missing `max_queue_length` discards the
  // whole file.
  stored.erase("chaos_mode");
  testing_support::put(dataFile("tts_settings.json"), core::json::dump(stored));
  // Read before the page ever asked for the settings: a stored "off" holds after a restart.
  EXPECT_EQ(enqueue("a"), "TTS is disabled");
  EXPECT_EQ(result("tts_get_settings"), settings(false));
}

TEST_F(Tts, UnusableSettingsFileKeepsTheInitialValuesAndIsSetAsideWhenSaved) {
  Json stored = settings(false);
  stored.erase("max_queue_length");
  testing_support::put(dataFile("tts_settings.json"), core::json::dump(stored));
  // The stored "off" is lost along with the rest: the settings read as enabled, because no part of
  // an unusable file is used.
  EXPECT_EQ(result("tts_get_settings"), settings());
  EXPECT_TRUE(log.contains("[TTSSettings] Failed to parse: missing field `max_queue_length`"));
  configure(settings());
  EXPECT_EQ(testing_support::setAsideCopies(dataFile("tts_settings.json")).size(), 1u);
}

TEST_F(Tts, HistoryKeepsTheNewestFiftyAndEachIdOnce) {
  // The entries are stored newest first, with `completed_at` falling from 1000 to 941, which is
  // the order the history keeps.
  Json stored = Json::array();
  for (int i = 0; i < 60; ++i)
    stored.push_back(Json{{"id", "old-" + std::to_string(i)},
                          {"user_name", "u"},
                          {"text", "t"},
                          {"reward_title", "r"},
                          {"cost", 1},
                          {"completed_at", 1000 - i}});
  testing_support::put(dataFile("tts_history.json"), core::json::dump(stored));
  // Reading does not shorten the list; all 60 come back. The cut to 50 is made when a message is
  // added.
  EXPECT_EQ(result("tts_get_history").size(), 60u);

  ASSERT_TRUE(enqueue("new", "hello", 3).starts_with("ok: "));
  ASSERT_TRUE(outcome("tts_process_next").starts_with("ok: "));
  auto saved = Json::parse(testing_support::slurp(dataFile("tts_history.json")));
  ASSERT_EQ(saved.size(), 50u);
  EXPECT_EQ(saved[0]["id"], "new");
  EXPECT_EQ(saved[0]["text"], "hello");
  EXPECT_EQ(saved[0]["cost"], 3);
  EXPECT_EQ(saved[1]["id"], "old-0");
  // The new entry takes place 0 and old-0 to old-48 fill places 1 to 49. The eleven oldest, old-49
  // to old-59, are dropped.
  EXPECT_EQ(saved[49]["id"], "old-48");

  // The same id again is spoken and counted, not added.
  ASSERT_TRUE(enqueue("new", "again").starts_with("ok: "));
  ASSERT_TRUE(outcome("tts_process_next").starts_with("ok: "));
  // The file is the same as before, so the first text "hello" stays and "again" is not recorded,
  // although the second message was spoken and raised the completed count to 2.
  EXPECT_EQ(Json::parse(testing_support::slurp(dataFile("tts_history.json"))), saved);
  EXPECT_EQ(result("tts_get_stats")["completed_count"], 2);
}

TEST_F(Tts, OverlayJsonIsCompactInKeyOrder) {
  ASSERT_TRUE(enqueue("a", "first", 5).starts_with("ok: "));
  ASSERT_TRUE(enqueue("b", "second").starts_with("ok: "));
  // Compared as text and not as parsed JSON, since parsing would hide a change in spacing, key
  // order or the form of a number such as 1.0.
  EXPECT_EQ(
      tts::get_tts_state_json(speech()),
      R"({"queue":[{"id":"a","user_name":"user-a","text":"first","reward_id":"r1","reward_title":"Say it","cost":5,"queued_at":1765800000},)"
      R"({"id":"b","user_name":"user-b","text":"second","reward_id":"r1","reward_title":"Say it","cost":0,"queued_at":1765800000}],)"
      R"("settings":{"enabled":true,"voice_rate":0.5,"voice_pitch":1.0,"volume":1.0,"queue_enabled":true,"max_queue_length":10,"profanity_filter":false,"chaos_mode":false},)"
      R"("stats":{"total_redemptions":2,"pending_count":2,"completed_count":0,"total_points_spent":5}})");
}

TEST_F(Tts, SpeechRunsTheCommandWithTheTextAsItsLastArgument) {
  EXPECT_EQ(outcome("tts_speak", Json{{"text", "-hello"}}), "ok: null");
  Json record = settings(true, true, 10, true);
  // A rate of 0.25 gives 150, so the second recorded line shows that both the new rate and the
  // filter were applied.
  record["voice_rate"] = 0.25;
  configure(record);
  EXPECT_EQ(outcome("tts_speak", Json{{"text", "nice button"}}), "ok: null");
  configure(settings(false));
  // With speech off the call still answers success but starts no command, so only two lines are
  // expected below.
  EXPECT_EQ(outcome("tts_speak", Json{{"text", "unheard"}}), "ok: null");
  EXPECT_EQ(speaker.calls(), (std::vector<std::string>{"-s 200 -- -hello", "-s 150 -- nice ****on"}));
}

TEST_F(Tts, ACommandThatCannotStartFailsTheCallButNotTheProcessor) {
  speaker.remove();
  EXPECT_EQ(outcome("tts_speak", Json{{"text", "x"}}), "Failed to speak: No such file or directory");
  ASSERT_TRUE(enqueue("a").starts_with("ok: "));
  // The message has left the queue, but tts_process_next passes the failure on and counts nothing
  // as completed. The processor below treats the same failure differently.
  EXPECT_EQ(outcome("tts_process_next"), "Failed to speak: No such file or directory");
  EXPECT_EQ(result("tts_get_stats")["completed_count"], 0);

  // The processor counts and records a message it could not speak: it has left the queue.
  ASSERT_TRUE(enqueue("b").starts_with("ok: "));
  tts::start_tts_queue_processor(speech());
  ASSERT_TRUE(quiet(speech()));
  // The words appear twice because the processor puts its own prefix before an error text that
  // already begins with them.
  EXPECT_TRUE(log.contains("[TTS] Failed to speak: Failed to speak: No such file or directory"));
  EXPECT_EQ(result("tts_get_stats")["completed_count"], 1);
  EXPECT_EQ(result("tts_get_history")[0]["id"], "b");
}

TEST_F(Tts, BothConsumersSpeakEveryMessageOnceAndInTurn) {
  // Keeps the first command speaking, so the calls below meet a busy speaker for certain and not
  // by luck of timing.
  speaker.hold();
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(enqueue(id, std::string("text ") + id).starts_with("ok: "));
  tts::start_tts_queue_processor(speech());
  ASSERT_TRUE(speaker.called(1));
  // Taken from the queue while the processor speaks: it waits its turn rather than being dropped.
  auto next = rig.core.call("tts_process_next", "{}");
  // Gives a second command time to start if the turns were not kept; only after such a pause does
  // a count of 1 mean anything.
  testing_support::spin(200ms);
  EXPECT_EQ(speaker.calls().size(), 1u);
  // A direct speech keeps the busy rule: dropped.
  EXPECT_EQ(outcome("tts_speak", Json{{"text", "dropped"}}), "ok: null");
  EXPECT_TRUE(log.contains("TTS: Already speaking, skipping"));
  speaker.release();
  auto reply = run(std::move(next));
  EXPECT_TRUE(reply.ok) << reply.json;
  ASSERT_TRUE(quiet(speech()));

  auto calls = speaker.calls();
  // Once the speaker is free, the waiting call and the processor may take their turns in either
  // order, so only the set of spoken texts is compared.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"-s 200 -- text a", "-s 200 -- text b", "-s 200 -- text c"}));
  EXPECT_EQ(result("tts_get_stats"),
            Json::parse(R"({"total_redemptions":3,"pending_count":0,"completed_count":3,"total_points_spent":0})"));
  EXPECT_EQ(result("tts_get_history").size(), 3u);
}

TEST_F(Tts, OneProcessorAtATimeAndNoMessageLeftBehindAsItStops) {
  speaker.hold();
  ASSERT_TRUE(enqueue("a").starts_with("ok: "));
  tts::start_tts_queue_processor(speech());
  // A start while a processor runs does nothing, which the single log line counted below proves.
  tts::start_tts_queue_processor(speech());
  ASSERT_TRUE(speaker.called(1));
  const auto starts = [&] {
    int n = 0;
    for (const auto& line : log.lines()) n += line.find("[TTS] Starting queue processor") != std::string::npos;
    return n;
  };
  EXPECT_EQ(starts(), 1);
  speaker.release();
  // Queued and started again around the moment the processor finds its queue empty.
  for (int i = 0; i < 5; ++i) {
    // The pauses grow from 0 to 240 ms so that the restarts fall at different points of the
    // processor's last look at its queue. A message queued just as it stops must be taken by it or
    // by the newly started one, or the sixth call would never come.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 * i));
    ASSERT_TRUE(enqueue("late-" + std::to_string(i)).starts_with("ok: "));
    tts::start_tts_queue_processor(speech());
  }
  ASSERT_TRUE(speaker.called(6));
  ASSERT_TRUE(quiet(speech()));
  EXPECT_EQ(speaker.calls().size(), 6u);
  EXPECT_EQ(result("tts_get_stats")["completed_count"], 6);
  EXPECT_EQ(result("tts_get_queue"), Json::array());
}

// ---- reward configurations -------------------------------------------------------------------

Json rewardConfig(const std::string& id, bool autoFulfill = false) {
  return Json{{"reward_id", id},
              {"reward_title", "Speak " + id},
              {"auto_fulfill", autoFulfill},
              {"voice_rate", 0.5},
              {"voice_pitch", 1.0},
              {"volume", 1.0},
              {"profanity_filter", true}};
}

TEST_F(Tts, RewardConfigurationsKeepOnePerRewardInRegistrationOrder) {
  const fs::path file = core::folders::homeData() / "tts_reward_configs.json";
  EXPECT_EQ(result("get_tts_reward_configs"), Json::array());
  EXPECT_TRUE(fs::is_directory(core::folders::homeData()));
  // Asking for the list creates the folder but writes no file; that waits for the first change.
  EXPECT_FALSE(fs::exists(file));

  // What an earlier run stored stays; an integer rate is taken and written back as a float; the
  // positional form stands for the object.
  testing_support::put(file, core::json::dump(Json::array({rewardConfig("stored"), rewardConfig("a")})));
  Json first = rewardConfig("a", true);
  first["voice_rate"] = 1;
  EXPECT_EQ(outcome("register_tts_reward", Json{{"config", first}}), "ok: true");
  // The positional form follows the key order of the object: id, title, auto_fulfill, rate, pitch,
  // volume, filter. The integers for pitch and volume are accepted here as well.
  EXPECT_EQ(outcome("register_tts_reward", Json{{"config", Json::array({"b", "Speak b", false, 0.3, 1, 1, false})}}),
            "ok: true");
  // Registering "a" again replaced it in its old place, between "stored" and the new "b", so the
  // list grew from two to three and not to four.
  auto saved = Json::parse(testing_support::slurp(file));
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0]["reward_id"], "stored");
  EXPECT_EQ(
      saved[1],
      Json::parse(
          R"({"reward_id":"a","reward_title":"Speak a","auto_fulfill":true,"voice_rate":1.0,"voice_pitch":1.0,"volume":1.0,"profanity_filter":true})"));
  EXPECT_EQ(saved[2]["voice_rate"], 0.3);
  // Looks at the text because a parsed 1 and 1.0 compare as equal and the check above would miss
  // an integer.
  EXPECT_NE(testing_support::slurp(file).find("\"voice_rate\": 1.0,"), std::string::npos);

  Json partial = rewardConfig("c");
  partial.erase("profanity_filter");
  EXPECT_NE(outcome("register_tts_reward", Json{{"config", partial}}).find("missing field `profanity_filter`"),
            std::string::npos);
  EXPECT_EQ(outcome("delete_tts_reward_config", Json{{"rewardId", "nope"}}), "ok: false");
  EXPECT_EQ(outcome("delete_tts_reward_config", Json{{"rewardId", "stored"}}), "ok: true");
  EXPECT_EQ(Json::parse(testing_support::slurp(file)).size(), 2u);
}

TEST_F(Tts, DeletingRightAfterStartFindsTheStoredConfigurations) {
  const fs::path file = core::folders::homeData() / "tts_reward_configs.json";
  testing_support::put(file, core::json::dump(Json::array({rewardConfig("a"), rewardConfig("b")})));
  // This is the first command of the run. The stored file has to be read before the search, or "a"
  // would not be found and "b" would be lost with it.
  EXPECT_EQ(outcome("delete_tts_reward_config", Json{{"rewardId", "a"}}), "ok: true");
  EXPECT_EQ(Json::parse(testing_support::slurp(file)), Json::array({rewardConfig("b")}));
}

// ---- the rounds that poll the platform --------------------------------------------------------

class TtsRounds : public Tts {
 protected:
  void SetUp() override {
    // The fake platform must know both rewards, since a configured reward it does not know is
    // dropped from the list by a round.
    for (const char* id : {"tts-auto", "tts-keep"}) rig.fake.rewards().addReward({.id = id, .title = id});
    ASSERT_EQ(call("register_tts_reward", Json{{"config", rewardConfig("tts-auto", true)}}), "ok: true");
    ASSERT_EQ(call("register_tts_reward", Json{{"config", rewardConfig("tts-keep")}}), "ok: true");
  }

  std::string call(const std::string& name, const Json& args = Json::object()) {
    return rig.outcome(name, core::json::dump(args));
  }
  // Redeemed `ago` before the rounds' clock.
  void redeem(const std::string& id, const std::string& reward, std::chrono::milliseconds ago, std::string input,
              std::string status = "UNFULFILLED") {
    // The time is taken from the rounds' own clock, so an age stays exact until the test advances
    // that clock.
    rig.fake.rewards().addRedemption({id, reward, "viewer-" + id, core::rfc3339(redemptions::tts_poll_now() - ago),
                                      std::move(status), std::move(input)});
  }
  // Cuts off the leading "ok: ". An error text would not parse, so this suits only rounds that
  // must succeed.
  Json poll() { return Json::parse(call("poll_tts_redemptions").substr(4)); }
  // The ids of the redemptions whose status the core changed on the platform, in the order the
  // requests arrived.
  std::vector<std::string> patched() {
    std::vector<std::string> ids;
    for (const auto& seen : rig.fake.requests())
      if (seen.method == "PATCH") ids.push_back(seen.params.find("id")->second);
    return ids;
  }
  redemptions::RedemptionsState& state() { return rig.core.record<redemptions::RedemptionsState>(); }

  // The rounds' time moves only when a test advances this clock, so limits such as the five
  // minutes can be met to the second.
  core::TestClock clock;
};

TEST_F(TtsRounds, ARoundSpeaksWhatIsNewOnceAndFulfilsWhereTheRewardSays) {
  ASSERT_EQ(call("register_tts_reward", Json{{"config", rewardConfig("tts-gone")}}), "ok: true");
  redeem("early", "tts-auto", 10s, "made before the start");
  EXPECT_EQ(poll(), Json::array());
  EXPECT_TRUE(log.contains("[TTS] Skipping early - redeemed before app start"));
  // The platform knows no reward "tts-gone": gone from the list and the file after both passes.
  int warnings = 0;
  for (const auto& line : log.lines())
    warnings += line.find("Reward tts-gone not found on Twitch") != std::string::npos;
  // Each reward is asked about twice in a round, once for waiting redemptions and once for
  // fulfilled ones, and each pass warns.
  EXPECT_EQ(warnings, 2);
  EXPECT_EQ(result("get_tts_reward_configs").size(), 2u);
  EXPECT_EQ(Json::parse(testing_support::slurp(core::folders::homeData() / "tts_reward_configs.json")).size(), 2u);

  // Moves far enough past the first round that 300 and 301.5 seconds ago both lie after the start,
  // so r301 can be refused only for its age. Exactly 300 seconds is still spoken; 301.5 is not,
  // and is logged as 301.
  clock.advance(400s);
  redeem("r300", "tts-auto", 300s, "three hundred");
  redeem("r301", "tts-auto", 301s + 500ms, "three hundred and one");
  redeem("blank", "tts-auto", 5s, "   ");
  redeem("queued-past", "tts-auto", 4s, "skipped the queue", "FULFILLED");
  for (int i = 0; i < 10; ++i)
    redeem("keep-" + std::to_string(i), "tts-keep", 100s - std::chrono::seconds(i), "keep " + std::to_string(i));
  Json spoken = poll();
  // r300, the one that skipped the queue, and the ten of "tts-keep" make 12. The blank text and
  // r301 are left out. The order goes reward by reward, with waiting redemptions before fulfilled
  // ones and the older before the newer.
  ASSERT_EQ(spoken.size(), 12u) << spoken.dump();
  EXPECT_EQ(spoken[0], "viewer-r300: three hundred");
  EXPECT_EQ(spoken[1], "viewer-queued-past: skipped the queue");
  EXPECT_EQ(spoken[2], "viewer-keep-0: keep 0");
  EXPECT_EQ(spoken[11], "viewer-keep-9: keep 9");
  EXPECT_TRUE(log.contains("[TTS] Skipping r301 - older than 5 minutes (301s ago)"));
  // Only the unfulfilled redemption of the reward that fulfils automatically, after its speech.
  EXPECT_EQ(patched(), std::vector<std::string>{"r300"});
  EXPECT_EQ(rig.fake.rewards().redemption("r300")->status, "FULFILLED");
  EXPECT_EQ(rig.fake.rewards().redemption("keep-0")->status, "UNFULFILLED");
  EXPECT_EQ(speaker.calls().size(), 12u);

  // Ten waiting redemptions already handled do not hide a newer one.
  redeem("newer", "tts-keep", 20s, "still heard");
  EXPECT_EQ(poll(), Json::array({"viewer-newer: still heard"}));
  EXPECT_EQ(poll(), Json::array());
  EXPECT_EQ(speaker.calls().size(), 13u);
  EXPECT_EQ(result("tts_get_stats")["completed_count"], 13);
}

TEST_F(TtsRounds, NotSignedInOrNothingConfigured) {
  {
    // The braces end the lock before the next command, which needs the session itself.
    auto session = rig.core.record<twitch::SharedState>().lock();
    session->user_id.reset();
  }
  EXPECT_EQ(call("poll_tts_redemptions"), "No user ID");
  {
    auto session = rig.core.record<twitch::SharedState>().lock();
    session->access_token.reset();
  }
  // The user id is still missing too, so this answer shows that the token is checked first.
  EXPECT_EQ(call("poll_tts_redemptions"), "Not authenticated");
  // The loop's pass without a configuration says so; the loop does not log that.
  ASSERT_EQ(call("delete_tts_reward_config", Json{{"rewardId", "tts-auto"}}), "ok: true");
  ASSERT_EQ(call("delete_tts_reward_config", Json{{"rewardId", "tts-keep"}}), "ok: true");
  // The pass gets its credentials as an argument, so the signed-out session does not stop it, and
  // it ends at the empty list before the made-up token matters.
  auto pass =
      run(redemptions::poll_tts_internal(state(), {"tok", "1", rig.core.record<twitch::SharedState>().helix_limiter}));
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error().text, "No TTS configs");
}

std::string redemptionFrame(const std::string& id, const std::string& reward, const std::string& input) {
  Json event = {{"id", id},
                {"broadcaster_user_id", testing_support::HelixRig::kBroadcaster},
                {"user_name", "viewer-" + id},
                {"reward", {{"id", reward}, {"title", "Speak " + reward}}},
                {"user_input", input}};
  // The message id is built from the redemption id, so two frames never look like a repeat of one
  // message; what is skipped is skipped for its redemption.
  Json metadata = {{"message_id", "m-" + id},
                   {"message_type", "notification"},
                   {"subscription_type", std::string(eventsub::kRedemptionSubscription)}};
  return core::json::dump(Json{{"metadata", metadata}, {"payload", {{"event", event}}}});
}

TEST_F(TtsRounds, EachRedemptionIsSpokenOnceWhicheverRoadTakesItFirst) {
  EXPECT_EQ(poll(), Json::array());  // the rounds have begun
  clock.advance(60s);
  redeem("one", "tts-auto", 5s, "text one");
  redeem("two", "tts-auto", 4s, "text two");
  eventsub::Context context{rig.core.record<eventsub::State>(), state()};
  const twitch::Credentials loop{testing_support::HelixRig::kToken, testing_support::HelixRig::kBroadcaster,
                                 rig.core.record<twitch::SharedState>().helix_limiter, twitch::Caller::Polling};

  ASSERT_TRUE(run(eventsub::handle_eventsub_message(context, redemptionFrame("one", "tts-auto", "text one"))));
  // The event only queues the text and the processor speaks it later, so the test waits for it to
  // end. Otherwise the loop's pass could speak "two" in between and the order expected below would
  // not be fixed.
  ASSERT_TRUE(speaker.called(1));
  ASSERT_TRUE(quiet(speech()));
  ASSERT_TRUE(run(redemptions::poll_tts_internal(state(), loop)));  // fulfils "one", speaks and fulfils "two"
  ASSERT_TRUE(run(eventsub::handle_eventsub_message(context, redemptionFrame("two", "tts-auto", "text two"))));
  EXPECT_EQ(poll(), Json::array());
  ASSERT_TRUE(quiet(speech()));

  EXPECT_EQ(speaker.calls(), (std::vector<std::string>{"-s 200 -- text one", "-s 200 -- text two"}));
  EXPECT_TRUE(log.contains("[BackgroundPolling/TTS] Redemption one was already spoken through EventSub"));
  EXPECT_TRUE(log.contains("🔊 [BackgroundPolling/TTS] Speaking: text two"));
  EXPECT_TRUE(log.contains("[EventSub] Redemption two was already acted on, skipping"));
  // "one" is fulfilled by the polling pass although EventSub had spoken it: skipping the speech
  // does not skip the fulfilment.
  EXPECT_EQ(patched(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(TtsRounds, TheBackgroundLoopSpeaksAndFulfils) {
  EXPECT_EQ(poll(), Json::array());  // the rounds have begun
  clock.advance(60s);
  redeem("looped", "tts-auto", 5s, "from the loop");
  ASSERT_EQ(call("start_background_redemption_polling"), "ok: null");
  ASSERT_TRUE(speaker.called(1));
  // Waited for on its own, because the status changes after the speech and a recorded call shows
  // only that the speech began.
  EXPECT_TRUE(waitUntil([&] { return rig.fake.rewards().redemption("looped")->status == "FULFILLED"; }));
  ASSERT_EQ(call("stop_background_redemption_polling"), "ok: null");
  // A stopped loop ends at its next pass or at the end of its pause.
  EXPECT_TRUE(waitUntil([&] {
    // The loop pauses on the test clock, so real waiting would not wake it. The clock is moved
    // only while something waits on it.
    if (clock.waiting() > 0) clock.advance(3s);
    return log.contains("Polling loop ended");
  }));
  EXPECT_EQ(speaker.calls(), std::vector<std::string>{"-s 200 -- from the loop"});
}

TEST_F(TtsRounds, ARedemptionFromTheEventSubServiceIsQueuedAndSpoken) {
  fakes::EventSubFake service;
  // Must be set before start_eventsub, which connects to this address.
  qputenv("CORVULINE_EVENTSUB_URL", QByteArray::fromStdString(service.url()));
  rig.fake.eventsub().attach(service.sessions());
  ASSERT_EQ(call("start_eventsub"), "ok: true");
  // A notification sent before the subscription exists would reach nobody.
  ASSERT_TRUE(waitUntil([&] { return log.contains("Connected and subscribed"); }));
  service.notify(std::string(eventsub::kRedemptionSubscription),
                 Json{{"id", "live"},
                      {"broadcaster_user_id", testing_support::HelixRig::kBroadcaster},
                      {"user_name", "Viewer"},
                      {"user_input", "hello from chat"},
                      {"reward", {{"id", "tts-keep"}, {"title", "Speak"}, {"cost", 100}, {"prompt", ""}}},
                      {"redeemed_at", core::rfc3339(std::chrono::system_clock::now())}});
  ASSERT_TRUE(speaker.called(1));
  EXPECT_EQ(speaker.calls(), std::vector<std::string>{"-s 200 -- hello from chat"});
  // The history entry is written after the speech ends, so it may not be there yet when the call
  // is recorded.
  ASSERT_TRUE(quiet(speech()));
  EXPECT_EQ(result("tts_get_history")[0]["user_name"], "Viewer");
  qunsetenv("CORVULINE_EVENTSUB_URL");
}

// ---- the real speech command into a sound server of the test's own ----------------------------

TEST(TtsSound, RealSpeechReachesTheSpeakers) {
  if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || QStandardPaths::findExecutable("parec").isEmpty())
    GTEST_SKIP() << "espeak-ng or parec is not installed";
  testing_support::TempHome home;
  testing_support::PrivatePulse pulse(home.path());
  ASSERT_TRUE(pulse.running);
  const std::string server = "unix:" + (home.path() / "pulse.sock").string();
  // Both the recorder and the speech command inherit this variable, so it is set before either
  // starts; without it they would use the sound server of the machine.
  setenv("PULSE_SERVER", server.c_str(), 1);
  app::Program core;

  QProcess recorder;
  // Recording starts before the speech so the beginning is not missed. The monitor of "speakers"
  // delivers what is played there, asked for here as raw 16-bit mono samples at 16,000 a second.
  recorder.start("parec", {"--device=speakers.monitor", "--format=s16le", "--rate=16000", "--channels=1", "--raw"});
  ASSERT_TRUE(recorder.waitForStarted(5000));
  auto reply = testing_support::call(core, "tts_speak", R"({"text":"Hello chat, this is a test."})");
  EXPECT_TRUE(reply.ok) << reply.json;
  // Leaves time for the end of the sound to pass through the server to the recorder.
  testing_support::spin(300ms);
  recorder.terminate();
  recorder.waitForFinished(5000);
  unsetenv("PULSE_SERVER");

  const QByteArray sound = recorder.readAllStandardOutput();
  const auto* samples = reinterpret_cast<const std::int16_t*>(sound.constData());
  int loud = 0;
  // Two bytes make one sample. Silence stays far below 1000 of the possible 32767, and more than
  // 100 loud samples, about 6 ms of sound, are enough to show that speech arrived.
  for (qsizetype i = 0; i < sound.size() / 2; ++i) loud += std::abs(samples[i]) > 1000;
  EXPECT_GT(loud, 100) << sound.size() << " bytes recorded";
}

}  // namespace
