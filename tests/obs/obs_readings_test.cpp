// Volume conversions and the records read from answers shaped like obs-websocket 5.1's.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "peers/obs/readings.h"

namespace {

using core::json::Json;

// The result is dereferenced without a check, so each literal handed to this helper must be
// well-formed JSON. Wrongly typed members are fine, since the readers are what deal with those.
Json parse(const char* text) { return *core::json::parse(text); }

// Decibels are read as an amplitude ratio, 10^(dB/20), and the percentage is cut down, not
// rounded. For -10 dB the ratio is 0.3162, so 31.6 becomes 31, and for -0.5 dB 94.4 becomes 94.
// Ratios above 1 stop at 100, which is why 6 dB and 26 dB give the same answer as 0 dB.
TEST(ObsVolume, ConversionsAndClampsFollowTheTable) {
  struct DbCase {
    double db;
    int percent;
  };
  for (auto [db, percent] : std::initializer_list<DbCase>{
           {-150, 0}, {-100, 0}, {-40.5, 0}, {-10, 31}, {-6, 50}, {-3, 70}, {-0.5, 94}, {0, 100}, {6, 100}, {26, 100}})
    EXPECT_EQ(obs::db_to_percent(db), percent) << db << " dB";

  // The way back is 20*log10(percent/100): 50 gives -6.0206 and 150 gives 3.5218. Zero percent has
  // no finite logarithm, so it maps to the floor of -100 dB. The argument is an 8-bit number, so
  // 255 is the largest one possible, and values above 100 are converted, not capped.
  struct PercentCase {
    int percent;
    double db;
  };
  for (auto [percent, db] : std::initializer_list<PercentCase>{
           {0, -100.0}, {1, -40.0}, {50, -6.0206}, {100, 0.0}, {150, 3.5218}, {255, 8.1308}})
    EXPECT_NEAR(obs::percent_to_db(static_cast<std::uint8_t>(percent)), db, 1e-4) << percent << " %";
  // The table allows a tolerance of 1e-4, while full volume and silence have to come out exactly.
  EXPECT_EQ(obs::percent_to_db(100), 0.0);
  EXPECT_EQ(obs::percent_to_db(0), -100.0);

  // The accepted range is -100 to 26 dB with both ends included. Values inside it, such as -3.5,
  // pass through unrounded.
  struct ClampCase {
    double in, out;
  };
  for (auto [in, out] : std::initializer_list<ClampCase>{{30, 26}, {26, 26}, {-3.5, -3.5}, {-100, -100}, {-150, -100}})
    EXPECT_EQ(obs::clamp_db(in), out) << in;
}

// Because db_to_percent cuts the fraction off, a tiny floating-point error in the decibel value
// can turn p into p - 1. A result above p, or two below it, would be a real change in the
// conversion.
TEST(ObsVolume, PercentReadsBackTheSameOrOneLower) {
  for (int p = 0; p <= 100; ++p) {
    const int back = obs::db_to_percent(obs::percent_to_db(static_cast<std::uint8_t>(p)));
    EXPECT_TRUE(back == p || back == p - 1) << p << " read back as " << back;
  }
}

TEST(ObsInputs, ListMuteAndVolumeFromAnswers) {
  // One entry has no name and another has a number for its name, and both are left out without
  // failing the whole list. "Desktop Audio" lacks unversionedInputKind and is still listed, so the
  // name is what decides.
  const Json list = parse(R"({"inputs":[
      {"inputKind":"pulse_input_capture","inputName":"Mic/Aux","unversionedInputKind":"pulse_input_capture"},
      {"inputKind":"browser_source"},
      {"inputKind":"pulse_output_capture","inputName":"Desktop Audio"},
      {"inputName":7}]})");
  EXPECT_EQ(obs::read_input_names(list), (std::vector<std::string>{"Mic/Aux", "Desktop Audio"}));
  // A mistyped list reads as no inputs; this reader has no error to report.
  EXPECT_TRUE(obs::read_input_names(parse(R"({"inputs":"none"})")).empty());

  // Just the JSON value true counts as muted. Text such as "yes" is not converted and reads as
  // false.
  EXPECT_TRUE(obs::read_input_mute(parse(R"({"inputMuted":true})")));
  EXPECT_FALSE(obs::read_input_mute(parse(R"({"inputMuted":"yes"})")));

  // -6 dB is a ratio of about 0.501, cut down to 50 percent, while the decibel value itself is
  // kept as it came.
  auto volume = obs::read_input_volume(parse(R"({"inputVolumeDb":-6.0,"inputVolumeMul":0.501})"));
  ASSERT_TRUE(volume) << volume.error().text;
  EXPECT_EQ(core::json::dump(core::json::write(*volume)), R"({"volume":50,"volume_db":-6.0})");
  EXPECT_EQ(obs::read_input_volume(parse(R"({"inputVolumeDb":"loud"})")).error().text, "Invalid volume response");
  // A failed answer (unknown input) has no data at all.
  EXPECT_EQ(obs::read_input_volume(parse(R"({"requestStatus":{"code":600,"result":false}})")).error().text,
            "Invalid volume response");
  // JSON has no way to write infinity, so an infinite decibel value is written as null.
  EXPECT_EQ(core::json::dump(core::json::write(obs::OBSInputVolume{0, -std::numeric_limits<double>::infinity()})),
            R"({"volume":0,"volume_db":null})");
}

// The broken entries sit between good ones, so a reader that stopped at the first bad entry would
// lose "Negative" and "Wide". An entry is dropped when its kind is missing, its flag is text, or
// its index is written as a fraction (2.0) or is too large for a signed 64-bit number (2^64 - 1).
TEST(ObsFilters, BadEntriesAreSkippedAndOrderKept) {
  const Json answer = parse(R"({"requestType":"GetSourceFilterList","requestStatus":{"code":100,"result":true},
    "responseData":{"filters":[
      {"filterEnabled":true,"filterIndex":0,"filterKind":"color_filter_v2","filterName":"Warm","filterSettings":{}},
      {"filterEnabled":true,"filterIndex":1,"filterName":"No kind"},
      {"filterEnabled":false,"filterIndex":2.0,"filterKind":"crop_filter","filterName":"Fraction"},
      {"filterEnabled":false,"filterIndex":18446744073709551615,"filterKind":"crop_filter","filterName":"Huge"},
      {"filterEnabled":"yes","filterIndex":3,"filterKind":"crop_filter","filterName":"Text flag"},
      "not an object",
      {"filterEnabled":false,"filterIndex":-1,"filterKind":"mask_filter_v2","filterName":"Negative"},
      {"filterEnabled":true,"filterIndex":4294967297,"filterKind":"gain_filter","filterName":"Wide"}]}})");
  // data_or_answer picks "responseData" out of the full answer, so read_filters sees the object
  // that holds "filters".
  const auto filters = obs::read_filters(obs::data_or_answer(answer));
  // Negative indexes are kept. An index that fits 64 bits but not 32 keeps its low 32 bits:
  // 4294967297 is 2^32 + 1 and comes out as 1.
  EXPECT_EQ(core::json::dump(core::json::write(filters)),
            R"([{"filter_name":"Warm","filter_kind":"color_filter_v2","filter_index":0,"filter_enabled":true},)"
            R"({"filter_name":"Negative","filter_kind":"mask_filter_v2","filter_index":-1,"filter_enabled":false},)"
            R"({"filter_name":"Wide","filter_kind":"gain_filter","filter_index":1,"filter_enabled":true}])");

  // Without "responseData" the top level is read; without "filters" the list is empty.
  EXPECT_EQ(obs::read_filters(obs::data_or_answer(parse(R"({"filters":[{"filterEnabled":true,"filterIndex":0,
      "filterKind":"k","filterName":"Top"}]})")))
                .size(),
            1u);
  EXPECT_TRUE(obs::read_filters(obs::data_or_answer(parse(R"({"responseData":{}})"))).empty());
}

TEST(ObsStatus, StreamAndRecordStatusFromRealShapedAnswers) {
  // 2,327,160,000 bytes in 3,723,456 ms is 5000 kbit/s.
  const Json stream = parse(R"({"outputActive":true,"outputBytes":2327160000,"outputCongestion":0.0,
      "outputDuration":3723456,"outputReconnecting":false,"outputSkippedFrames":3,
      "outputTimecode":"01:02:03.456","outputTotalFrames":223407})");
  const Json record = parse(R"({"outputActive":true,"outputBytes":1048576,"outputDuration":5000,
      "outputPaused":false})");
  // The divede_ members are filled from the stream answer. The record answer has no
  // outputTimecode, so record_timecode is null, and its own byte count does not show up in the
  // result.
  EXPECT_EQ(core::json::dump(core::json::write(obs::read_divede_status(stream, record))),
            R"({"is_streaming":true,"is_recording":true,"divede_timecode":"01:02:03.456","record_timecode":null,)"
            R"("divede_bytes":2327160000,"divede_kbits_per_sec":5000,"divede_total_frames":223407,)"
            R"("divede_dropped_frames":3,"output_active":true,"output_reconnecting":false})");

  // OBS's idle answers, and answers that lack or mistype every member.
  const Json idle = parse(R"({"outputActive":false,"outputBytes":0,"outputCongestion":0.0,"outputDuration":0,
      "outputReconnecting":false,"outputSkippedFrames":0,"outputTimecode":"00:00:00.000","outputTotalFrames":0})");
  // The duration is 0 here, so the rate has to come out as 0 without a division by zero. The
  // record half is a refused answer with no data, which reads as not recording.
  auto status = obs::read_divede_status(idle, parse(R"({"requestStatus":{"code":205,"result":false}})"));
  EXPECT_FALSE(status.is_streaming);
  EXPECT_EQ(status.divede_kbits_per_sec, 0u);
  EXPECT_EQ(status.divede_timecode, "00:00:00.000");
  EXPECT_EQ(status.record_timecode, std::nullopt);

  // Each mistyped member falls back on its own, so the valid outputReconnecting still gets
  // through. The duration 2.5 is not a whole number and counts as absent, which leaves the rate at
  // 0. The frame count 4294967301 is 2^32 + 5.
  status = obs::read_divede_status(parse(R"({"outputActive":"yes","outputBytes":-5,"outputDuration":2.5,
      "outputTotalFrames":4294967301,"outputReconnecting":true})"),
                                   parse("{}"));
  EXPECT_FALSE(status.is_streaming);
  EXPECT_FALSE(status.output_active);
  EXPECT_TRUE(status.output_reconnecting);
  EXPECT_EQ(status.divede_bytes, 0u);
  EXPECT_EQ(status.divede_kbits_per_sec, 0u);
  EXPECT_EQ(status.divede_total_frames, 5u);  // the low 32 bits

  // A byte count whose bit count would not fit 64 bits still divides correctly.
  status = obs::read_divede_status(parse(R"({"outputBytes":4611686018427387904,"outputDuration":17179869184})"),
                                   parse("{}"));
  // 2^62 bytes are 2^65 bits, and divided by 2^34 ms that makes 2^31 kbit/s. Multiplying by 8
  // first in 64 bits would wrap around to 0.
  EXPECT_EQ(status.divede_kbits_per_sec, 2147483648u);
}

TEST(ObsOutputs, VideoSettingsAndOutputList) {
  auto settings = obs::read_output_settings(parse(R"({"baseHeight":1080,"baseWidth":1920,"fpsDenominator":1001,
      "fpsNumerator":30000,"outputHeight":720,"outputWidth":1280})"));
  EXPECT_EQ(core::json::dump(core::json::write(settings)),
            R"({"video_width":1280,"video_height":720,"fps_numerator":30000,"fps_denominator":1001,)"
            R"("base_width":1920,"base_height":1080})");
  // 30000/1001 is about 29.97, and the fraction is dropped, not rounded up to 30.
  EXPECT_EQ(obs::whole_fps(settings), 29u);

  // A failed answer carries no data: every default.
  settings = obs::read_output_settings(
      obs::data_or_answer(parse(R"({"requestStatus":{"code":207,"result":false},"requestType":"GetVideoSettings"})")));
  EXPECT_EQ(core::json::dump(core::json::write(settings)),
            R"({"video_width":1920,"video_height":1080,"fps_numerator":60,"fps_denominator":1,)"
            R"("base_width":1920,"base_height":1080})");
  // A negative number, a fraction-style 720.0 and a text "60" each give way to that member's
  // default. The width 4294967297 is a valid whole number, so its low 32 bits, 1, are used. A
  // denominator of 0 is kept as read, so whole_fps has to cope with it.
  settings = obs::read_output_settings(parse(R"({"outputWidth":-1,"outputHeight":720.0,"fpsDenominator":0,
      "fpsNumerator":"60","baseWidth":4294967297})"));
  EXPECT_EQ(settings.video_width, 1920u);
  EXPECT_EQ(settings.video_height, 1080u);
  EXPECT_EQ(settings.fps_denominator, 0u);
  EXPECT_EQ(settings.base_width, 1u);
  EXPECT_EQ(obs::whole_fps(settings), 60u);

  // read_outputs takes the full answer and looks for "responseData" itself, so it must not be
  // given the result of data_or_answer. The muxer entry has no name and is skipped.
  auto outputs = obs::read_outputs(parse(R"({"responseData":{"outputs":[
      {"outputActive":false,"outputFlags":{},"outputKind":"rtmp_output","outputName":"simple_stream"},
      {"outputKind":"ffmpeg_muxer"},
      {"outputActive":false,"outputKind":"replay_buffer","outputName":"Replay Buffer"}]}})"));
  ASSERT_TRUE(outputs) << outputs.error().text;
  EXPECT_EQ(*outputs, (std::vector<std::string>{"simple_stream", "Replay Buffer"}));
  // An empty list is a success. A missing "responseData" and an "outputs" that is not an array are
  // errors with separate texts.
  EXPECT_TRUE(obs::read_outputs(parse(R"({"responseData":{"outputs":[]}})"))->empty());
  EXPECT_EQ(obs::read_outputs(parse(R"({"outputs":[]})")).error().text, "No responseData in response");
  EXPECT_EQ(obs::read_outputs(parse(R"({"responseData":{"outputs":{}}})")).error().text, "No outputs in response");
}

// An answer without "requestStatus" passes. Where there is one, its result must be the boolean
// true: the text "true" fails even beside code 100. A comment that is missing or not text becomes
// "Unknown error".
TEST(ObsAnswers, StatusTestWithPrefix) {
  struct Case {
    const char* answer;
    const char* error;  // nullptr: success
  };
  for (auto [answer, error] : std::initializer_list<Case>{
           {R"({"requestType":"StartReplayBuffer"})", nullptr},
           {R"({"requestStatus":{"code":100,"result":true}})", nullptr},
           {R"({"requestStatus":{"code":604,"comment":"Replay buffer is not enabled.","result":false}})",
            "Failed to start replay buffer: Replay buffer is not enabled."},
           {R"({"requestStatus":{"code":500,"result":false}})", "Failed to start replay buffer: Unknown error"},
           {R"({"requestStatus":{"code":100,"result":"true","comment":5}})",
            "Failed to start replay buffer: Unknown error"}}) {
    // The prefix is put in front of the error text as it is, so it has to bring its own colon and
    // space.
    auto r = obs::check_status_with_prefix(parse(answer), "Failed to start replay buffer: ");
    if (error) EXPECT_EQ(r.error().text, error) << answer;
    else EXPECT_TRUE(r) << answer;
  }
  // The number 1 does not count as active, just as "yes" does not count as muted.
  EXPECT_TRUE(obs::read_output_active(parse(R"({"outputActive":true})")));
  EXPECT_FALSE(obs::read_output_active(parse(R"({"outputActive":1})")));
  EXPECT_EQ(obs::read_saved_replay_path(parse(R"({"savedReplayPath":"/home/x/Videos/Replay 2026-01-01.mkv"})")),
            "/home/x/Videos/Replay 2026-01-01.mkv");
  // A null path gives no value, which callers can tell apart from an empty text.
  EXPECT_EQ(obs::read_saved_replay_path(parse(R"({"savedReplayPath":null})")), std::nullopt);
}

}  // namespace
