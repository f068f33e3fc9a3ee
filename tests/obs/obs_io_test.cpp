// Inputs, filters, outputs and the replay buffer against the loopback obs-websocket fake.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "features/obs/filters.h"
#include "core/clock.h"
#include "features/obs/replay.h"
#include "fakes/obs/io_model.h"
#include "peers/obs/state.h"
#include "support/obs_fixture.h"

namespace {

using namespace std::chrono_literals;
using core::json::Json;
using testing_support::run;

// Drives the OBS commands end to end: a test calls a command by name with JSON arguments, the
// loopback fake records the request, the model answers it, and the test checks both the JSON reply
// and what was sent. The fixture's model is the fake's state, so changing it in mid-test changes
// the next answer, while replacing the fake's handler bypasses it for refusals, silence or odd
// answers. Tests that need OBS must call connected() first. Some commands return before the fake
// has seen their request, so checks on recorded requests wait for them to arrive.
class ObsIoTest : public testing_support::ObsTest {
 protected:
  // GoogleTest builds a new fixture for each test, so changes to inputs, filters or polling made
  // by one test don't reach the next.
  void SetUp() override {
    ObsTest::SetUp();
    model.inputs = fakes::typicalInputs();
    // The middle filter has no filterKind, which makes it the malformed entry that the listing
    // test expects to be left out.
    model.filters["Webcam"] = *core::json::parse(R"([
      {"filterEnabled":true,"filterIndex":0,"filterKind":"color_filter_v2","filterName":"Warm","filterSettings":{}},
      {"filterEnabled":false,"filterIndex":1,"filterName":"Broken"},
      {"filterEnabled":false,"filterIndex":2,"filterKind":"chroma_key_filter_v2","filterName":"Green Screen"}])");
    model.install(fake);
    // Short polling keeps the save test fast while still telling its cases apart: a file delayed
    // by 1 or 3 asks is found, one delayed by 100 is not.
    core.record<obs::SharedState>().with([](auto& s) { s.replay_polling = obs::ReplaySavePolling{5ms, 6}; });
  }

  // Requests of one type, in the order the fake received them.
  std::vector<Json> sent(const std::string& type) const {
    // Returns copies, so a result stays valid when more requests arrive or the list is cleared. A
    // request without data becomes JSON null, which differs from an empty object.
    std::vector<Json> out;
    for (const auto& r : fake.requests)
      if (r.type == type) out.push_back(r.data.value_or(Json(nullptr)));
    return out;
  }
  // Gives the condition up to five seconds. Callers wrap it in ASSERT_TRUE because the checks that
  // follow index into the requests it waited for.
  bool waitFor(std::function<bool()> done) { return run(fake.until(std::move(done), 5s)); }
  // For lines written after an answer arrives, which the fake cannot see.
  static bool waitForLog(const testing_support::LogCapture& logs, const std::string& line) {
    // The coroutine lambda captures by reference. That works because the temporary lambda lives
    // until the full expression ends, and run() finishes the task within it; storing or detaching
    // the task would leave the captures dangling.
    return run([&]() -> QCoro::Task<bool> {
      // At most 500 pauses of 10 ms, about five seconds. The check after the loop also catches a
      // line written during the last pause.
      for (int i = 0; i < 500 && !logs.contains(line); ++i) {
        auto pause = core::sleep(10ms);
        co_await std::move(pause);
      }
      co_return logs.contains(line);
    }());
  }

  fakes::ObsIoModel model;
};

// connected() is deliberately not called here. The arguments are valid for each command, so the
// missing connection is what causes the refusal and not argument decoding.
TEST_F(ObsIoTest, CommandsRefuseWithoutConnectionAndSendNothing) {
  struct Case {
    const char* name;
    Json args;
  };
  const std::vector<Case> cases = {
      {"get_inputs", Json::object()},
      {"get_input_mute", {{"inputName", "Mic/Aux"}}},
      {"set_input_mute", {{"inputName", "Mic/Aux"}, {"muted", true}}},
      {"toggle_mute", {{"inputName", "Mic/Aux"}}},
      {"get_input_volume", {{"inputName", "Mic/Aux"}}},
      {"set_input_volume", {{"inputName", "Mic/Aux"}, {"volume", 50}}},
      {"set_input_volume_db", {{"inputName", "Mic/Aux"}, {"volumeDb", -6}}},
      {"get_source_filters", {{"sourceName", "Webcam"}}},
      {"set_source_filter_enabled", {{"sourceName", "Webcam"}, {"filterName", "Warm"}, {"enabled", false}}},
      {"toggle_divede", Json::object()},
      {"toggle_recording", Json::object()},
      {"get_divede_status", Json::object()},
      {"get_outputs", Json::object()},
      {"get_output_settings", Json::object()},
      {"start_replay_buffer", Json::object()},
      {"stop_replay_buffer", Json::object()},
      {"toggle_replay_buffer", Json::object()},
      {"get_replay_buffer_status", Json::object()},
      {"save_replay_buffer", Json::object()},
  };
  for (const auto& c : cases) {
    auto reply = command(c.name, c.args);
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(reply.json, error("OBS is not connected")) << c.name;
  }
  // Shows that the refusal comes before anything is written, not after a failed send.
  EXPECT_TRUE(fake.requests.empty());
  // The timed toggle isn't among the commands above, so it is called directly. It reports the
  // refusal to its caller instead of scheduling a revert.
  EXPECT_EQ(run(obs::toggle_filter_with_duration(*core.record<obs::SharedState>().session, "Webcam", "Warm", true, 0u))
                .error()
                .text,
            "OBS is not connected");

  // Status and levels need no connection.
  EXPECT_EQ(command("get_obs_status").json,
            R"({"connected":false,"host":"localhost","port":4455,"streaming":false,"recording":false})");
  EXPECT_EQ(command("get_audio_levels").json, "{}");
}

TEST_F(ObsIoTest, SettersSendTheirRequestWithoutWaitingForOBS) {
  connected();
  // OBS never answers these: the commands return once the request is written.
  fake.handler = [this](const std::string& type, const Json& data) -> std::optional<fakes::ObsReply> {
    // A dropped request gets no answer at all, so a setter that waited for one would fail with a
    // time-out instead of returning its value.
    if (type.starts_with("Set") || type.starts_with("Toggle")) return fakes::ObsReply{.drop = true};
    return model.answer(type, data);
  };
  struct Case {
    const char* name;
    Json args;
    const char* result;
  };
  // The expected result is the value after clamping, in the caller's unit: 30 dB comes back as
  // 26.0 and -150.5 as -100.0. The "true" from the toggles can't be the new state, since no answer
  // arrives to tell it; for the same reason the unknown input "Nobody" still succeeds.
  for (const auto& c : std::vector<Case>{
           {"set_input_volume", {{"inputName", "Mic/Aux"}, {"volume", 0}}, "0"},
           {"set_input_volume", {{"inputName", "Mic/Aux"}, {"volume", 100}}, "100"},
           {"set_input_volume", {{"inputName", "Mic/Aux"}, {"volume", 50}}, "50"},
           {"set_input_volume", {{"inputName", "Mic/Aux"}, {"volume", 255}}, "255"},
           {"set_input_volume_db", {{"inputName", "Mic/Aux"}, {"volumeDb", 30}}, "26.0"},
           {"set_input_volume_db", {{"inputName", "Mic/Aux"}, {"volumeDb", -150.5}}, "-100.0"},
           {"set_input_mute", {{"inputName", "Nobody"}, {"muted", true}}, "true"},
           {"toggle_mute", {{"inputName", "Nobody"}}, "true"},
           {"toggle_divede", Json::object(), "true"},
           {"toggle_recording", Json::object(), "true"},
       }) {
    auto reply = command(c.name, c.args);
    ASSERT_TRUE(reply.ok) << c.name << " " << reply.json;
    EXPECT_EQ(reply.json, c.result) << c.name << " " << c.args;
  }
  // The ten commands may all have returned before the fake has read their requests, so the counts
  // below are only meaningful after this wait.
  ASSERT_TRUE(waitFor([&] { return fake.requests.size() >= 10; }));

  // Both volume commands send the same request in decibels. Percent converts as 20 * log10(percent
  // / 100): 50 gives -6.0206 and 255 gives 8.1308. Zero has no logarithm and is sent as the floor
  // of -100.
  auto volumes = sent("SetInputVolume");
  ASSERT_EQ(volumes.size(), 6u);
  EXPECT_EQ(volumes[0]["inputVolumeDb"], -100.0);
  EXPECT_EQ(volumes[1]["inputVolumeDb"], 0.0);
  EXPECT_NEAR(volumes[2]["inputVolumeDb"].get<double>(), -6.0206, 1e-4);
  EXPECT_NEAR(volumes[3]["inputVolumeDb"].get<double>(), 8.1308, 1e-4);
  EXPECT_EQ(volumes[4]["inputVolumeDb"], 26.0);
  EXPECT_EQ(volumes[5]["inputVolumeDb"], -100.0);
  EXPECT_EQ(sent("SetInputMute").at(0), (Json{{"inputName", "Nobody"}, {"inputMuted", true}}));
  EXPECT_EQ(sent("ToggleInputMute").at(0), (Json{{"inputName", "Nobody"}}));
  EXPECT_EQ(sent("ToggleStream").size(), 1u);
  EXPECT_EQ(sent("ToggleStream").at(0), Json(nullptr));  // no "requestData"
  EXPECT_EQ(sent("ToggleRecord").size(), 1u);

  // Out of range for the page's percent: refused by argument decoding, nothing sent.
  EXPECT_FALSE(command("set_input_volume", {{"inputName", "Mic/Aux"}, {"volume", 256}}).ok);
  EXPECT_FALSE(command("set_input_volume_db", {{"inputName", "Mic/Aux"}, {"volumeDb", "loud"}}).ok);
  // Still the four percent and two decibel requests from the table, so neither rejected call added
  // one.
  EXPECT_EQ(sent("SetInputVolume").size(), 6u);
}

TEST_F(ObsIoTest, ReadersTranslateOBSAnswers) {
  connected();
  EXPECT_EQ(command("get_inputs").json, R"(["Mic/Aux","Desktop Audio","Browser","Webcam"])");
  // Unlike the setters, readers must wait for the answer, because their result comes from it.
  EXPECT_EQ(command("get_input_mute", {{"inputName", "Browser"}}).json, "true");
  EXPECT_EQ(command("get_input_volume", {{"inputName", "Mic/Aux"}}).json, R"({"volume":70,"volume_db":-3.0})");
  EXPECT_EQ(command("get_input_volume", {{"inputName", "Webcam"}}).json, R"({"volume":100,"volume_db":0.0})");
  // An input OBS does not know: a failed answer without data.
  EXPECT_EQ(command("get_input_mute", {{"inputName", "Nobody"}}).json, "false");
  // Mute falls back to false when the answer has no data, but volume has no such default and
  // reports an error.
  EXPECT_EQ(command("get_input_volume", {{"inputName", "Nobody"}}).json, error("Invalid volume response"));

  // A volume set in percent may read back one lower.
  ASSERT_TRUE(command("set_input_volume", {{"inputName", "Mic/Aux"}, {"volume", 70}}).ok);
  // The setter returns early, so this makes sure the fake has received the new volume before it is
  // read back.
  ASSERT_TRUE(waitFor([&] { return sent("SetInputVolume").size() == 1; }));
  const auto back = command("get_input_volume", {{"inputName", "Mic/Aux"}});
  // 70 percent is sent as about -3.098 dB. Converting that back can land just under 70, and
  // dropping the fraction then gives 69, so either number is accepted.
  EXPECT_TRUE(back.json.starts_with(R"({"volume":69,)") || back.json.starts_with(R"({"volume":70,)")) << back.json;

  model.inputs.clear();
  // No inputs is a valid answer and gives an empty list, not an error.
  EXPECT_EQ(command("get_inputs").json, "[]");
}

TEST_F(ObsIoTest, FiltersAreListedAndSwitched) {
  connected();
  // "Broken" is skipped for want of a kind, yet "Green Screen" keeps index 2: the index is the one
  // OBS gave, not the position in the returned list.
  EXPECT_EQ(command("get_source_filters", {{"sourceName", "Webcam"}}).json,
            R"([{"filter_name":"Warm","filter_kind":"color_filter_v2","filter_index":0,"filter_enabled":true},)"
            R"({"filter_name":"Green Screen","filter_kind":"chroma_key_filter_v2","filter_index":2,)"
            R"("filter_enabled":false}])");
  EXPECT_EQ(command("get_source_filters", {{"sourceName", "Nobody"}}).json,
            error("Failed to get source filters: No source was found by the name of `Nobody`."));

  // This setter waits for OBS, which is why the refusal below reaches the caller. The "false" here
  // is the requested filter state, not a sign of failure.
  EXPECT_EQ(
      command("set_source_filter_enabled", {{"sourceName", "Webcam"}, {"filterName", "Warm"}, {"enabled", false}}).json,
      "false");
  EXPECT_EQ(model.filters["Webcam"][0]["filterEnabled"], false);
  EXPECT_EQ(
      command("set_source_filter_enabled", {{"sourceName", "Webcam"}, {"filterName", "Gone"}, {"enabled", true}}).json,
      error("Failed to set filter enabled: No filter was found in the source by that name."));
}

// A timed toggle sends the requested state at once and, when given a duration, later sends the
// opposite state. Each call schedules its own revert and a later call doesn't cancel an earlier
// one, so overlapping toggles of one filter interleave.
TEST_F(ObsIoTest, TimedFilterToggleSetsNowAndRevertsOnItsOwn) {
  connected();
  testing_support::LogCapture logs;
  // Reads the requested states in arrival order, which is how the tests below see the sequence of
  // switches and reverts.
  auto states = [&] {
    std::vector<bool> out;
    for (const auto& d : sent("SetSourceFilterEnabled")) out.push_back(d["filterEnabled"].get<bool>());
    return out;
  };

  // No duration: one request, nothing scheduled.
  ASSERT_TRUE(run(obs::toggle_filter_with_duration(*core.record<obs::SharedState>().session, "Webcam", "Warm", false,
                                                   std::nullopt)));
  // Duration 0: the revert follows at once. OBS refusing (unknown filter) is not noticed.
  ASSERT_TRUE(
      run(obs::toggle_filter_with_duration(*core.record<obs::SharedState>().session, "Webcam", "Gone", true, 0u)));
  // One request from the call without a duration, plus the switch and its revert from the call
  // with duration 0.
  ASSERT_TRUE(waitFor([&] { return states().size() == 3; }));
  EXPECT_EQ(states(), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(waitForLog(logs, "Reverted filter 'Gone' on source 'Webcam' to false"));

  // On for 10 s, then 2 s later off for 3 s: on at 0, off at 2, on at 5, off at 10.
  fake.requests.clear();
  // Created before the toggles so that their reverts are timed by it, and the ten seconds pass
  // without real waiting.
  core::TestClock clock;
  ASSERT_TRUE(
      run(obs::toggle_filter_with_duration(*core.record<obs::SharedState>().session, "Webcam", "Warm", true, 10u)));
  clock.advance(2s);
  ASSERT_TRUE(
      run(obs::toggle_filter_with_duration(*core.record<obs::SharedState>().session, "Webcam", "Warm", false, 3u)));
  // Five seconds in total: the second call's revert is due (2 + 3) and switches the filter on,
  // while the first call's is still pending.
  clock.advance(3s);
  // The clock moves on only after this revert has reached the fake; otherwise both could fall due
  // together and their order would not be fixed.
  ASSERT_TRUE(waitFor([&] { return states().size() == 3; }));
  clock.advance(5s);
  ASSERT_TRUE(waitFor([&] { return states().size() == 4; }));
  EXPECT_EQ(states(), (std::vector<bool>{true, false, true, false}));
  // The first call's revert fires last, at ten seconds, so it decides the final state.
  EXPECT_EQ(model.filters["Webcam"][0]["filterEnabled"], false);

  // A revert that fires after the connection is gone only logs.
  ASSERT_TRUE(
      run(obs::toggle_filter_with_duration(*core.record<obs::SharedState>().session, "Webcam", "Warm", true, 1u)));
  // Disconnecting doesn't cancel the pending revert: it still fires when the clock advances, and
  // finds no connection.
  ASSERT_TRUE(command("disconnect_obs").ok);
  clock.advance(1s);
  EXPECT_TRUE(waitForLog(logs, "Failed to revert filter state: OBS is not connected"));
}

TEST_F(ObsIoTest, StreamStatusSettingsAndOutputs) {
  connected();
  model.streaming = true;
  EXPECT_EQ(command("get_divede_status").json,
            R"({"is_streaming":true,"is_recording":false,"divede_timecode":"00:12:34.567",)"
            R"("record_timecode":"00:00:00.000","divede_bytes":566044500,"divede_kbits_per_sec":6001,)"
            R"("divede_total_frames":45274,"divede_dropped_frames":2,"output_active":true,)"
            R"("output_reconnecting":false})");
  // The status is built from two requests, stream first and record last. The time-out case at the
  // end of this test relies on that order.
  EXPECT_EQ(fake.requests.back().type, "GetRecordStatus");

  model.videoSettings = {{"baseHeight", 1080},    {"baseWidth", 1920},   {"fpsDenominator", 1001},
                         {"fpsNumerator", 30000}, {"outputHeight", 720}, {"outputWidth", 1280}};
  testing_support::LogCapture logs;
  EXPECT_EQ(command("get_output_settings").json,
            R"({"video_width":1280,"video_height":720,"fps_numerator":30000,"fps_denominator":1001,)"
            R"("base_width":1920,"base_height":1080})");
  // 30000 / 1001 is about 29.97, logged as the whole number 29. The reply keeps numerator and
  // denominator separate, so nothing is lost there.
  EXPECT_TRUE(logs.contains("Output settings: 1280x720 @ 29 fps"));

  EXPECT_EQ(command("get_outputs").json, R"(["simple_stream","simple_file_output","Replay Buffer"])");
  EXPECT_TRUE(logs.contains(R"(OBS outputs: ["simple_stream", "simple_file_output", "Replay Buffer"])"));

  // OBS not ready yet: failed answers read as the defaults.
  fake.handler = [](const std::string&, const Json&) { return fakes::ObsReply::failure(207, "OBS is not ready."); };
  EXPECT_EQ(command("get_output_settings").json,
            R"({"video_width":1920,"video_height":1080,"fps_numerator":60,"fps_denominator":1,)"
            R"("base_width":1920,"base_height":1080})");
  // Video settings have defaults to fall back on; the list of outputs has none, so the same
  // refusal becomes an error.
  EXPECT_EQ(command("get_outputs").json, error("No responseData in response"));

  // A stream status that never comes: its time-out, and the record status is not asked.
  core.record<obs::SharedState>().with([](auto& s) { s.limits.request = 100ms; });
  fake.handler = [](const std::string&, const Json&) { return fakes::ObsReply{.drop = true}; };
  // Removes the record status request left by the first part of the test, which would otherwise
  // make the last check fail.
  fake.requests.clear();
  EXPECT_EQ(command("get_divede_status").json, error("Request timed out"));
  EXPECT_TRUE(sent("GetRecordStatus").empty());
}

TEST_F(ObsIoTest, ReplayBufferStartStopToggleAndStatus) {
  connected();
  EXPECT_EQ(command("get_replay_buffer_status").json, R"({"active":false})");
  EXPECT_EQ(command("start_replay_buffer").json, "true");
  EXPECT_EQ(command("get_replay_buffer_status").json, R"({"active":true})");
  // Already running: OBS refuses without a comment.
  EXPECT_EQ(command("start_replay_buffer").json, error("Failed to start replay buffer: Unknown error"));
  // Toggle returns the state OBS reports after the switch, so "false" here means the running
  // buffer was stopped. Start and stop return "true" for success instead.
  EXPECT_EQ(command("toggle_replay_buffer").json, "false");
  EXPECT_EQ(command("toggle_replay_buffer").json, "true");
  EXPECT_EQ(command("stop_replay_buffer").json, "true");
  EXPECT_EQ(command("stop_replay_buffer").json, error("Failed to stop replay buffer: Unknown error"));

  // Off in OBS's settings: refusals carry OBS's comment; the status reads as not active.
  model.replayAvailable = false;
  EXPECT_EQ(command("toggle_replay_buffer").json,
            error("Failed to toggle replay buffer: Replay buffer is not available."));
  // The status command hides the refusal behind "not active", while toggle and save pass it on.
  EXPECT_EQ(command("get_replay_buffer_status").json, R"({"active":false})");
  EXPECT_EQ(command("save_replay_buffer").json, error("Failed to save replay buffer: Replay buffer is not available."));

  // A toggle answer without "outputActive" reads as off.
  fake.handler = [](const std::string&, const Json&) { return fakes::ObsReply::success(); };
  EXPECT_EQ(command("toggle_replay_buffer").json, "false");
}

// OBS answers a save before the file exists, so the command keeps asking for the last replay's
// path until a new one appears or the asks run out.
TEST_F(ObsIoTest, SaveReportsTheFileOBSWritesAfterAnswering) {
  connected();
  ASSERT_TRUE(command("start_replay_buffer").ok);

  // The first save: the file shows on the second ask after the save.
  model.replayFileDelay = 1;
  EXPECT_EQ(command("save_replay_buffer").json,
            R"({"success":true,"saved_path":"/home/streamer/Videos/Replay 2026-01-01 20-00-00.mkv"})");
  // A later save must not report the earlier file while its own is still being written.
  model.replayFileDelay = 3;
  // The dates tell the files apart: 2026-01-01 here would mean the earlier path was mistaken for
  // the new one.
  EXPECT_EQ(command("save_replay_buffer").json,
            R"({"success":true,"saved_path":"/home/streamer/Videos/Replay 2026-01-02 20-00-00.mkv"})");

  // No new file within the asks: success without a path.
  model.replayFileDelay = 100;
  testing_support::LogCapture logs;
  // OBS accepted the save, so running out of asks is still a success; only the path is null.
  EXPECT_EQ(command("save_replay_buffer").json, R"({"success":true,"saved_path":null})");
  EXPECT_TRUE(logs.contains("Replay buffer saved (path not returned by OBS)"));

  // A save answer that carries the path is taken as it is.
  fake.handler = [this](const std::string& type, const Json& data) -> std::optional<fakes::ObsReply> {
    // Only the save answer is replaced. The model's delay is still 100, so asking for the path
    // could not produce one and it must come from this answer.
    if (type == "SaveReplayBuffer") return fakes::ObsReply::success(Json{{"savedReplayPath", "/tmp/now.mkv"}});
    return model.answer(type, data);
  };
  EXPECT_EQ(command("save_replay_buffer").json, R"({"success":true,"saved_path":"/tmp/now.mkv"})");
  EXPECT_TRUE(logs.contains("Replay buffer saved to: /tmp/now.mkv"));
}

TEST_F(ObsIoTest, StatusAndLevelsFollowTheConnection) {
  connected();
  auto status = *core::json::parse(command("get_obs_status").json);
  // Once connected, host and port describe the actual connection instead of the defaults shown
  // before connecting.
  EXPECT_EQ(status["connected"], true);
  EXPECT_EQ(status["host"], "127.0.0.1");
  EXPECT_EQ(status["port"], fake.port());

  fake.sendEvent("InputVolumeMeters", model.meters(0.5));
  // The event reaches the client some time after it is sent, so this polls for up to two seconds.
  // The loop stops at three levels or more, and the final comparison then rejects more than three.
  ASSERT_TRUE(run([&]() -> QCoro::Task<bool> {
    for (int i = 0; i < 200 && core.record<obs::SharedState>().readings->AUDIO_LEVELS.snapshot().size() < 3; ++i) {
      auto pause = core::sleep(10ms);
      co_await std::move(pause);
    }
    co_return core.record<obs::SharedState>().readings->AUDIO_LEVELS.snapshot().size() == 3;
  }()));
  // Exact comparison works because 0.5 has an exact binary form. "Browser", which the model
  // reports as muted, reads 0.0, and "Webcam" has no level at all.
  EXPECT_EQ(*core::json::parse(command("get_audio_levels").json),
            (Json{{"Browser", 0.0}, {"Desktop Audio", 0.5}, {"Mic/Aux", 0.5}}));

  // Levels outlive the connection.
  ASSERT_TRUE(command("disconnect_obs").ok);
  EXPECT_EQ((*core::json::parse(command("get_obs_status").json))["connected"], false);
  // Disconnecting resets the connected flag but leaves the last levels readable, so a reader can't
  // take their presence as a sign of a live connection.
  EXPECT_EQ(core::json::parse(command("get_audio_levels").json)->size(), 3u);
}

}  // namespace
