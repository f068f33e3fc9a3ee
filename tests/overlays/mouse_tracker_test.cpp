// Mouse follow zoom: the crop and smoothing arithmetic, the restore clean-up and the settings and
// original files, the follow loop against the obs-websocket fake on a test clock, the cursor
// server's routes over real HTTP, and the displays of an X server with two monitors.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "features/mouse_tracker/follow.h"
#include "features/mouse_tracker/pointer.h"
#include "features/mouse_tracker/server.h"
#include "features/mouse_tracker/settings.h"
#include "peers/storage.h"
#include "core/clock.h"
#include "core/json.h"
#include "platform/pointer.h"
#include "features/mouse_tracker/state.h"
#include "peers/obs/state.h"
#include "support/obs_fixture.h"
#include "support/support.h"

namespace {

using core::json::Json;
using mouse_tracker::Crop;
using mouse_tracker::MouseTrackerSettings;
using mouse_tracker::Point;
using testing_support::call;
using testing_support::LogCapture;
using testing_support::put;
using testing_support::run;
using testing_support::slurp;
using testing_support::waitUntil;
using namespace std::chrono_literals;

// Keys come back in the order the object iterates them, so a caller can check the order of the
// written JSON as well as its content.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// ---- arithmetic --------------------------------------------------------------------------------

TEST(MouseTrackerCrop, CentresTheVisibleWindowOnThePointerInsideTheSource) {
  // One row of the table. The centre is in pointer units and factor turns it into source pixels,
  // while width and height are already source pixels. Crop lists its sides as left, top, right,
  // bottom.
  struct Case {
    Point centre;
    std::int32_t width, height;
    float zoom;
    double factor;
    Crop crop;
  };
  // First row: the pointer (960, 540) times 2 is (1920, 1080) in the source, and zoom 2 shows 1920
  // by 1080 of it. Left is 1920 - 960 = 960, top is 1080 - 540 = 540, and what remains on the
  // right and below is again 960 and 540. At the corners the window keeps its size and stops at
  // the source's edge.
  const Case cases[] = {
      {{960, 540}, 3840, 2160, 2.0f, 2.0, {960, 540, 960, 540}},
      {{0, 0}, 3840, 2160, 2.0f, 2.0, {0, 0, 1920, 1080}},
      {{1920, 1080}, 3840, 2160, 2.0f, 2.0, {1920, 1080, 0, 0}},  // pushed back from (2880, 1620)
      {{700, 300}, 3840, 2160, 1.0f, 2.0, {0, 0, 0, 0}},
      {{960, 540}, 1920, 1080, 2.0f, 1.0, {480, 270, 480, 270}},
      {{960, 540}, 1920, 1080, 0.5f, 1.0, {0, 0, 0, 0}},  // below 1 counts as 1
      {{960, 540}, 1920, 1080, 0.0f, 1.0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mouse_tracker::crop_around(c.centre, c.width, c.height, c.zoom, c.factor), c.crop)
        << c.centre.x << "," << c.centre.y << " zoom " << c.zoom;
}

TEST(MouseTrackerCrop, VisibleSizesAndHalvesRoundingAwayFromZero) {
  // The visible width is what is left over when the pointer sits at the left edge.
  const auto visible = [](std::int32_t width, float zoom) {
    // With the pointer at 0 the left crop is clamped to 0, so everything cut away is in crop.right
    // and the factor has no effect. The width is passed as the height too, since one axis is
    // enough here.
    const auto crop = mouse_tracker::crop_around({0, 0}, width, width, zoom, 2.0);
    return width - crop.right;
  };
  EXPECT_EQ(visible(1920, 1.5f), 1280);
  EXPECT_EQ(visible(1920, 2.0f), 960);
  EXPECT_EQ(visible(1920, 2.5f), 768);
  EXPECT_EQ(visible(1920, 3.0f), 640);
  EXPECT_EQ(visible(1920, 4.0f), 480);
  // 1921 / 2 is 960.5 and the visible part is expected as 960, so the odd pixel falls on the
  // cropped side, which gets 961.
  EXPECT_EQ(visible(1921, 2.0f), 960);
  // Source 1920 at zoom 2 (visible 960): centre 999.5 → round(519.5) = 520; centre 479.5 →
  // round(-0.5) = -1, clamped to 0. The centre is 2 × the pointer, rounded.
  EXPECT_EQ(mouse_tracker::crop_around({999.5, 0}, 1920, 1920, 2.0f, 1.0).left, 520);
  // The raw offset is 479.5 - 480 = -0.5. The clamp matters because a negative crop would ask for
  // pixels left of the source.
  EXPECT_EQ(mouse_tracker::crop_around({479.5, 0}, 1920, 1920, 2.0f, 1.0).left, 0);
  // From 520, half the visible 960 is taken away, which leaves 520 - 480 = 40.
  EXPECT_EQ(mouse_tracker::crop_around({259.75, 0}, 1920, 1920, 2.0f, 2.0).left, 40);  // 2 × 259.75 = 519.5 → 520
}

// Each step moves by the given share of what is still missing, so the steps shrink: 0 + 0.15 × 100
// = 15, then 15 + 0.15 × 85 = 27.75. The comparison has a tolerance because 0.15f is not exactly
// 0.15.
TEST(MouseTrackerSmoothing, CoversTheShareOfTheRemainingDistance) {
  Point s{0, 0};
  s = mouse_tracker::smoothed(s, {100, 0}, true, 0.15f);
  EXPECT_NEAR(s.x, 15.0, 1e-5);
  s = mouse_tracker::smoothed(s, {100, 0}, true, 0.15f);
  EXPECT_NEAR(s.x, 27.75, 1e-5);
  // With smoothing off the result is the target itself, whatever the previous point and the speed.
  EXPECT_EQ(mouse_tracker::smoothed({3, 4}, {100, 50}, false, 0.15f), (Point{100, 50}));
  // The argument counts the failures before this one, so 0 is the first failure and 300 the 301st.
  // The follow loop's log lines further down show the same numbers counted from one.
  EXPECT_TRUE(mouse_tracker::failure_logged(0) && mouse_tracker::failure_logged(300) &&
              mouse_tracker::failure_logged(600) && !mouse_tracker::failure_logged(1) &&
              !mouse_tracker::failure_logged(299));
}

TEST(MouseTrackerTransform, ScalesTheCropIntoTheOriginalBox) {
  // Without an original the box is 1920 by 1080, the same as the default screen_width and
  // screen_height, at position 0 with alignment 5.
  const MouseTrackerSettings settings{};
  const Crop crop{1, 2, 3, 4};
  const auto none = mouse_tracker::follow_transform(std::nullopt, settings, crop);
  EXPECT_EQ(core::json::dump(none),
            R"({"positionX":0.0,"positionY":0.0,"scaleX":1.0,"scaleY":1.0,"boundsType":"OBS_BOUNDS_SCALE_INNER",)"
            R"("boundsAlignment":0,"alignment":5,"boundsWidth":1920.0,"boundsHeight":1080.0,"cropLeft":1,)"
            R"("cropTop":2,"cropRight":3,"cropBottom":4})");
  // Each bound is judged by itself. boundsWidth is 0, which is no usable box, so width 1280 takes
  // its place; boundsHeight 700 is usable and wins over height 720.
  const Json original{{"positionX", 10}, {"positionY", 20.5}, {"alignment", 4},     {"boundsWidth", 0},
                      {"width", 1280},   {"height", 720},     {"boundsHeight", 700}};
  const auto from = mouse_tracker::follow_transform(original, settings, crop);
  EXPECT_EQ(from["positionX"], 10.0);
  EXPECT_EQ(from["positionY"], 20.5);
  EXPECT_EQ(from["alignment"], 4);
  EXPECT_EQ(from["boundsWidth"], 1280.0);
  EXPECT_EQ(from["boundsHeight"], 700.0);
  // An alignment that is not a whole number is not rounded: the default 5 is used instead.
  EXPECT_EQ(mouse_tracker::follow_transform(Json{{"alignment", 2.5}}, settings, crop)["alignment"], 5);
}

// The transform the OBS fake reports for an item that has none of its own.
Json snapshotTransform() {
  // Read from the source tree, so the test does not depend on the folder it is started in. A
  // missing key throws in at() and fails the test at once instead of passing a null transform on.
  return Json::parse(
             slurp(std::filesystem::path(CORVULINE_SOURCE_DIR) / "tests/snapshots/obs/GetSceneItemTransform.json"))
      .at("sceneItemTransform");
}

// A transform read from OBS also carries fields such as sourceWidth, width and height, which must
// be gone before it is sent back. Bounds that are missing, below 1 or not a number become 1.0,
// even when the input is no object at all.
TEST(MouseTrackerSanitize, KeepsWhatOBSTakesBackWithBoundsOfAtLeastOne) {
  struct Case {
    Json in;
    std::string out;
  };
  const Case cases[] = {
      {{{"positionX", 10}, {"sourceWidth", 3840}, {"boundsWidth", 0}, {"boundsHeight", 1080}},
       R"({"positionX":10,"boundsWidth":1.0,"boundsHeight":1080})"},
      {{{"boundsWidth", 1}, {"boundsHeight", 0.5}}, R"({"boundsWidth":1,"boundsHeight":1.0})"},
      {{{"boundsWidth", "wide"}, {"width", 1920}, {"height", 1080}, {"cropToBounds", false}},
       R"({"boundsWidth":1.0,"cropToBounds":false,"boundsHeight":1.0})"},
      {Json::array({1, 2}), R"({"boundsWidth":1.0,"boundsHeight":1.0})"},
      {snapshotTransform(),
       R"({"positionX":0.0,"positionY":0.0,"rotation":0.0,"scaleX":1.0,"scaleY":1.0,"alignment":5,)"
       R"("boundsType":"OBS_BOUNDS_NONE","boundsAlignment":0,"boundsWidth":1.0,"boundsHeight":1.0,"cropLeft":0,)"
       R"("cropRight":0,"cropTop":0,"cropBottom":0})"},
  };
  // The comparison is on the dumped text, so key order and number spelling count too: a valid 1
  // stays 1 while 0.5 becomes 1.0, and a bound that was missing is added at the end.
  for (const auto& c : cases) EXPECT_EQ(core::json::dump(mouse_tracker::sanitize_transform_for_restore(c.in)), c.out);
}

// ---- files -------------------------------------------------------------------------------------

class MouseTrackerFiles : public ::testing::Test {
 protected:
  // The data folder is asked for on each call, while the fixture's temporary home is in place, so
  // no test touches the user's own files.
  std::filesystem::path file(std::string_view name) { return storage::get_data_dir() / name; }
  testing_support::TempHome home;
};

TEST_F(MouseTrackerFiles, SettingsFileIsReadWholeOrNotAtAll) {
  const auto path = file("mouse_tracker_settings.json");
  // A missing file gives the defaults, and reading must not create one as a side effect.
  EXPECT_EQ(mouse_tracker::load_tracker_settings(), MouseTrackerSettings{});
  EXPECT_FALSE(std::filesystem::exists(path));

  // Left without its closing brace on purpose: each case below appends its own ending to it.
  const std::string whole =
      R"({"zoom_level":3,"smooth_follow":false,"follow_speed":0.3,"show_cursor":true,"cursor_size":30,)"
      R"("cursor_color":"#fff","border_radius":8,"screen_width":2560,"screen_height":1440)";
  // An unknown key is accepted, so a file with additional fields still loads.
  put(path, whole + R"(,"extra":1})");
  {
    LogCapture log;
    const auto read = mouse_tracker::load_tracker_settings();
    EXPECT_EQ(read.zoom_level, 3.0f);
    EXPECT_EQ(read.screen_width, 2560u);
    EXPECT_TRUE(log.contains(fmt::format("📂 Loaded mouse tracker settings from \"{}\"", path.string())));
  }
  // Each text must give the defaults, not a mix of read and default values. The first lacks
  // fields. The second and third repeat a key that is already in the text, and the third is
  // refused although 3 and 4 are both good zoom levels.
  for (const std::string& bad : {std::string(R"({"zoom_level":3})"), whole + R"(,"cursor_size":-1})",
                                 whole + R"(,"zoom_level":4})", std::string("not json")}) {
    put(path, bad);
    EXPECT_EQ(mouse_tracker::load_tracker_settings(), MouseTrackerSettings{}) << bad;
  }
}

// Follows one save through its three places: the file, the state in memory and the answer of the
// get command. Then it checks that a refused or failed save leaves memory as it was.
TEST_F(MouseTrackerFiles, SavedSettingsHoldInMemoryAndLandInTheFile) {
  app::Program core;
  MouseTrackerSettings settings{};
  settings.zoom_level = 3;
  auto args = Json{{"settings", core::json::write(settings)}};
  ASSERT_TRUE(call(core, "save_mouse_tracker_settings", core::json::dump(args)).ok);
  EXPECT_EQ(slurp(file("mouse_tracker_settings.json")), core::json::dumpPretty(core::json::write(settings)));
  EXPECT_EQ(mouse_tracker::get_settings_json(core.record<mouse_tracker::SharedState>()),
            R"({"zoom_level":3.0,"smooth_follow":true,"follow_speed":0.15,"show_cursor":true,"cursor_size":24,)"
            R"("cursor_color":"#8b5cf6","border_radius":0,"screen_width":1920,"screen_height":1080})");
  auto got = call(core, "get_mouse_tracker_settings");
  EXPECT_EQ(Json::parse(got.json)["zoom_level"], 3.0);

  // Incomplete or wrongly typed: refused before anything changes.
  args["settings"].erase("cursor_color");
  // One absent field is enough to refuse the whole record, and the answer names that field so the
  // caller can tell what is wrong.
  auto refused = call(core, "save_mouse_tracker_settings", core::json::dump(args));
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("missing field `cursor_color`"), std::string::npos) << refused.json;
  // Built afresh because the field was erased above. Otherwise the next call would be refused for
  // the missing colour and would say nothing about the negative width.
  args = Json{{"settings", core::json::write(settings)}};
  args["settings"]["screen_width"] = -5;
  EXPECT_FALSE(call(core, "save_mouse_tracker_settings", core::json::dump(args)).ok);
  EXPECT_EQ(mouse_tracker::get_settings_json(core.record<mouse_tracker::SharedState>()).find("-5"), std::string::npos);

  // A folder that cannot take the file: the save answers its failure and memory keeps what was saved.
  const std::string before = mouse_tracker::get_settings_json(core.record<mouse_tracker::SharedState>());
  // A folder under the file's own name makes the write fail for any user. Taking away write
  // permission would not stop a test run as root.
  std::filesystem::remove(file("mouse_tracker_settings.json"));
  std::filesystem::create_directory(file("mouse_tracker_settings.json"));
  settings.zoom_level = 4;
  EXPECT_FALSE(
      call(core, "save_mouse_tracker_settings", core::json::dump(Json{{"settings", core::json::write(settings)}})).ok);
  // Memory still has zoom 3, not the 4 that could not be written. If a failed save changed memory,
  // the program would use settings that are gone after a restart.
  EXPECT_EQ(mouse_tracker::get_settings_json(core.record<mouse_tracker::SharedState>()), before);
}

// The file holds the original of a single item, named by scene and item id. Both must match
// exactly, including upper and lower case, or one item could be given another item's transform.
TEST_F(MouseTrackerFiles, SavedOriginalAnswersOnlyForItsOwnItem) {
  const Json transform{{"positionX", 5}};
  mouse_tracker::save_persisted_original("Scene A", 7, transform);
  EXPECT_EQ(
      slurp(mouse_tracker::original_transform_file()),
      "{\n  \"scene_name\": \"Scene A\",\n  \"scene_item_id\": 7,\n  \"transform\": {\n    \"positionX\": 5\n  }\n}");
  EXPECT_EQ(mouse_tracker::load_persisted_original("Scene A", 7), transform);
  EXPECT_FALSE(mouse_tracker::load_persisted_original("Scene A", 8));
  EXPECT_FALSE(mouse_tracker::load_persisted_original("scene a", 7));
  mouse_tracker::clear_persisted_original();
  EXPECT_FALSE(std::filesystem::exists(mouse_tracker::original_transform_file()));
  mouse_tracker::clear_persisted_original();  // none there: nothing happens

  // Cut off before the transform and the closing brace, as an interrupted write could leave it. It
  // counts as no original, and the next save replaces it.
  put(mouse_tracker::original_transform_file(), R"({"scene_name":"Scene A","scene_item_id":7)");
  EXPECT_FALSE(mouse_tracker::load_persisted_original("Scene A", 7));
  mouse_tracker::save_persisted_original("Scene B", 1, transform);
  EXPECT_EQ(mouse_tracker::load_persisted_original("Scene B", 1), transform);
}

// ---- the follow loop against the obs-websocket fake --------------------------------------------

class MouseTrackerFollow : public testing_support::ObsTest {
 protected:
  void SetUp() override {
    ObsTest::SetUp();
    fake.scenes = {"Main"};
    fake.programScene = "Main";
    // The item has no sceneItemTransform of its own, so the fake answers with the snapshot that
    // snapshotTransform() reads. Tests that need another starting point set that key.
    fake.sceneItems["Main"] =
        Json::array({{{"sceneItemId", 2}, {"sourceName", "Screen"}, {"inputKind", "xshm_input"}}});
  }

  app::Reply start(std::int64_t item = 2) {
    return command("start_mouse_tracking",
                   {{"sceneName", "Main"}, {"sceneItemId", item}, {"sourceWidth", 1920}, {"sourceHeight", 1080}});
  }
  // Returns copies in the order the fake received them, so a result stays usable while the loop
  // keeps adding requests.
  std::vector<fakes::FakeObs::Request> sent(const std::string& type) {
    std::vector<fakes::FakeObs::Request> found;
    std::copy_if(fake.requests.begin(), fake.requests.end(), std::back_inserter(found),
                 [&](const auto& r) { return r.type == type; });
    return found;
  }
  // Lets the loop through `cycles` more pauses, each after its update was answered.
  void cycles(int count) {
    // The clock may move only once the loop is asleep on it; moving it earlier would not end the
    // pause that follows. Note that ASSERT_TRUE in a helper leaves just the helper, so the calling
    // test goes on after a timeout.
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(waitUntil([&] { return clock.waiting() > 0; }));
      clock.advance(16ms);
    }
  }
  // The file exists for as long as an original still has to be put back, so its absence after a
  // stop shows that the restore went through.
  bool saved() { return std::filesystem::exists(mouse_tracker::original_transform_file()); }

  // The loop's pauses are measured on this clock, so it stands still between the advance() calls
  // and the tests can count its updates exactly.
  core::TestClock clock;
};

TEST_F(MouseTrackerFollow, StartSavesTheOriginalFollowsAndStopRestoresIt) {
  // Connecting comes before the start, because the start fetches the original transform from OBS
  // and would have nothing to save otherwise.
  connected();
  const Json original = snapshotTransform();
  ASSERT_TRUE(start().ok);
  EXPECT_TRUE(saved());
  EXPECT_TRUE(command("is_mouse_tracking_active").json == "true");
  cycles(3);
  ASSERT_TRUE(waitUntil([&] { return sent("SetSceneItemTransform").size() >= 3; }));

  // The fetch must come before the first update. In the other order the transform saved as the
  // original would already be zoomed.
  EXPECT_EQ(fake.requests.front().type, "GetSceneItemTransform");
  // Taken by value, since the vector returned by sent() is gone at the end of this statement.
  const auto update = *sent("SetSceneItemTransform").front().data;
  EXPECT_EQ(update["sceneName"], "Main");
  EXPECT_EQ(update["sceneItemId"], 2);
  EXPECT_EQ(keysOf(update["sceneItemTransform"]),
            (std::vector<std::string>{"positionX", "positionY", "scaleX", "scaleY", "boundsType", "boundsAlignment",
                                      "alignment", "boundsWidth", "boundsHeight", "cropLeft", "cropTop", "cropRight",
                                      "cropBottom"}));
  // The snapshot's bounds are 0: the box is its width and height.
  EXPECT_EQ(update["sceneItemTransform"]["boundsWidth"], 1920.0);

  // Asleep, so no update is on its way while the count is taken.
  ASSERT_TRUE(waitUntil([&] { return clock.waiting() > 0; }));
  const auto updates = sent("SetSceneItemTransform").size();
  ASSERT_TRUE(command("stop_mouse_tracking").ok);
  EXPECT_EQ(command("is_mouse_tracking_active").json, "false");
  auto all = sent("SetSceneItemTransform");
  // Exactly one request more: the restore. A further update after it would zoom the source again.
  ASSERT_EQ(all.size(), updates + 1);
  EXPECT_EQ(all.back().data->at("sceneItemTransform"), mouse_tracker::sanitize_transform_for_restore(original));
  EXPECT_FALSE(saved());
  // The loop wakes and leaves without another update.
  clock.advance(16ms);
  testing_support::spin(50ms);
  // The loop was still in its pause when tracking stopped, so it has to check on waking whether it
  // should go on. The clock having no waiter afterwards shows that it ended and did not go back to
  // sleep.
  EXPECT_EQ(sent("SetSceneItemTransform").size(), updates + 1);
  EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(MouseTrackerFollow, AnInterruptedRunsOriginalIsRecoveredAndAFailedRestoreKeepsIt) {
  connected();
  // What OBS still shows after an interrupted run: the source is cropped. If the start took this
  // for the original, the stop would restore the zoomed picture and the real one would be lost.
  const Json zoomed{{"cropLeft", 480}, {"cropTop", 270}, {"boundsWidth", 1920}, {"boundsHeight", 1080}};
  fake.sceneItems["Main"][0]["sceneItemTransform"] = zoomed;
  const Json first{{"positionX", 0}, {"cropLeft", 0}, {"boundsWidth", 1920}, {"boundsHeight", 1080}};
  // What a run killed while tracking leaves behind.
  mouse_tracker::save_persisted_original("Main", 2, first);
  {
    LogCapture log;
    ASSERT_TRUE(start().ok);
    EXPECT_TRUE(log.contains("🖱️ Recovering unrestored original transform from a previous session"));
  }
  // Had the start saved what it could fetch, the file would now hold the crop of 480 and 270.
  EXPECT_EQ(mouse_tracker::load_persisted_original("Main", 2), first);  // not written over

  fake.crash();
  // The connection is closed on the program's side as well, so that the stop fails with the plain
  // answer that OBS is not connected.
  run(obs::disconnect_obs(core.record<obs::SharedState>()));
  auto stopped = command("stop_mouse_tracking");
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.json, error("Could not restore the source's original transform: OBS is not connected"));
  // The file is kept because it is the record of what must still be restored; the next start picks
  // it up again.
  EXPECT_TRUE(saved());

  ASSERT_TRUE(fake.listen());
  connected();
  const auto before = fake.requests.size();
  LogCapture log;
  ASSERT_TRUE(start().ok);
  EXPECT_TRUE(log.contains("🖱️ Recovering unrestored original transform from a previous session"));
  ASSERT_TRUE(command("stop_mouse_tracking").ok);
  // The stop has already been answered and its restore is the last transform sent, so the last
  // entry is the one to compare.
  const auto restore = sent("SetSceneItemTransform").back();
  EXPECT_GT(fake.requests.size(), before);
  EXPECT_EQ(restore.data->at("sceneItemTransform"), mouse_tracker::sanitize_transform_for_restore(first));
  EXPECT_FALSE(saved());
}

// There is one place for an original, so the item being followed has to be put back before another
// one takes that place.
TEST_F(MouseTrackerFollow, StartingAnotherItemRestoresTheFirstFirst) {
  connected();
  fake.sceneItems["Main"].push_back({{"sceneItemId", 3}, {"sourceName", "Other"}, {"inputKind", "xshm_input"}});
  ASSERT_TRUE(start(2).ok);
  cycles(1);
  const auto before = fake.requests.size();
  ASSERT_TRUE(start(3).ok);
  ASSERT_GE(fake.requests.size(), before + 2);
  // The first item's restore, then the second item's fetch.
  auto later = std::vector(fake.requests.begin() + static_cast<std::ptrdiff_t>(before), fake.requests.end());
  // A follow update has no rotation key, as the key list in the first follow test shows, while a
  // restored snapshot has one. That tells the restore apart from updates that may still be sent in
  // between.
  auto restore = std::find_if(later.begin(), later.end(), [](const auto& r) {
    return r.type == "SetSceneItemTransform" && r.data->at("sceneItemTransform").contains("rotation");
  });
  ASSERT_NE(restore, later.end());
  EXPECT_EQ(restore->data->at("sceneItemId"), 2);
  // The search begins at the restore, so finding the fetch also proves the order of the two.
  auto fetch = std::find_if(restore, later.end(), [](const auto& r) { return r.type == "GetSceneItemTransform"; });
  ASSERT_NE(fetch, later.end());
  EXPECT_EQ(fetch->data->at("sceneItemId"), 3);
  // The saved file now names item 3, so a run interrupted from here on would recover the right
  // source.
  EXPECT_TRUE(mouse_tracker::load_persisted_original("Main", 3));
  ASSERT_TRUE(command("stop_mouse_tracking").ok);
}

TEST_F(MouseTrackerFollow, WithoutOBSTheLoopRunsOnAndLogsEveryThreeHundredthFailure) {
  LogCapture log;
  // The start succeeds without a connection: tracking is on, but there is no original and so no
  // file.
  ASSERT_TRUE(start().ok);
  EXPECT_TRUE(log.contains("🖱️ Could not fetch original transform: OBS is not connected"));
  EXPECT_FALSE(saved());
  // Each cycle without OBS is one more failure. 310 is enough to pass the 301st, which is logged,
  // and stays well short of the 601st, which would be logged next.
  cycles(310);
  std::vector<std::string> failures;
  for (const auto& line : log.lines())
    if (line.find("Failed to update OBS transform") != std::string::npos) failures.push_back(line);
  EXPECT_EQ(failures,
            (std::vector<std::string>{"Failed to update OBS transform (1 consecutive): OBS is not connected",
                                      "Failed to update OBS transform (301 consecutive): OBS is not connected"}));
  EXPECT_EQ(command("is_mouse_tracking_active").json, "true");
  // The item's restore without an original: the crop only, which fails without OBS too.
  auto stopped = command("stop_mouse_tracking");
  EXPECT_EQ(stopped.json, error("Could not restore the source's original transform: OBS is not connected"));
  EXPECT_TRUE(log.contains("🖱️ No original transform saved, resetting crop to zero"));
}

// A file with no tracking in this run belongs to an interrupted one. The stop must neither use it
// nor delete it, or the next start could not recover that original.
TEST_F(MouseTrackerFollow, StopWithoutAStartSendsNothingAndLeavesTheFile) {
  connected();
  mouse_tracker::save_persisted_original("Main", 2, Json{{"positionX", 1}});
  const auto before = fake.requests.size();
  EXPECT_EQ(command("stop_mouse_tracking").json, "null");
  EXPECT_EQ(fake.requests.size(), before);
  EXPECT_TRUE(saved());
}

// ---- the cursor server -------------------------------------------------------------------------

std::uint16_t freePort() {
  // Port 0 lets the system choose a free port. The probe closes when the function returns, which
  // frees the number for the server under test.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

class MouseTrackerServer : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the program already exists when the variable is
  // set; the port has to be read later, when a command starts the server. The destructor removes
  // the variable so that it does not reach other tests.
  MouseTrackerServer() : port(freePort()) { setenv("CORVULINE_MOUSE_TRACKER_PORT", std::to_string(port).c_str(), 1); }
  ~MouseTrackerServer() override { unsetenv("CORVULINE_MOUSE_TRACKER_PORT"); }

  testing_support::TempHome home;
  std::uint16_t port;
  app::Program core;
};

TEST_F(MouseTrackerServer, ServesThePageAndTheJsonRoutesOnce) {
  const auto first = call(core, "get_mouse_tracker_url");
  const auto second = call(core, "get_mouse_tracker_url");
  EXPECT_EQ(first.json, core::json::dump(Json(fmt::format("http://localhost:{}/mouse-tracker", port))));
  EXPECT_EQ(second.json, first.json);

  httplib::Client client("127.0.0.1", port);
  // The URL is answered without waiting for the server to listen, so the first request is repeated
  // until one gets through.
  ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(client.Get("/api/display-info")); }));
  // One server: the second call started no thread that could take the port.
  EXPECT_TRUE(core.record<mouse_tracker::SharedState>().server.SERVER_RUNNING);

  auto page = client.Get("/mouse-tracker");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(client.Get("/mouse-tracker/")->body, page->body);
  // The template gets the port written in; the overlay pages' shared helpers are sent as they are.
  const overlay_server::PageSource pages = [](std::string_view file) {
    return std::optional<std::string>("<p>" + std::string(file) + " {{PORT}}</p>");
  };
  // The route function is called directly here, without HTTP, because this is where another page
  // source can be passed in.
  const auto filled = mouse_tracker::answer({.method = "GET", .path = "/mouse-tracker/"}, port,
                                            core.record<mouse_tracker::SharedState>(), pages);
  EXPECT_EQ(filled.body, fmt::format("<p>mouse-tracker.html {}</p>", port));
  const auto kit = mouse_tracker::answer({.method = "GET", .path = "/overlay-kit.js", .query = "v=1"}, port,
                                         core.record<mouse_tracker::SharedState>(), pages);
  EXPECT_EQ(kit.status, 200);
  EXPECT_EQ(kit.contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(kit.body, "<p>overlay-kit.js {{PORT}}</p>");
  EXPECT_TRUE(kit.shareWithOwnPages);

  // The page is found with and without a trailing slash, but a query makes its target unknown, and
  // the display route does not take a trailing slash.
  for (const char* unknown : {"/mouse-tracker?x=1", "/api/display-info/", "/"}) {
    auto missing = client.Get(unknown);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404) << unknown;
    EXPECT_EQ(missing->body, "Not Found");
  }

  // A POST is answered with the data just as a GET is.
  auto info = client.Post("/api/display-info", "", "text/plain");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  EXPECT_EQ(info->get_header_value("Content-Type"), "application/json");
  // The values depend on the displays of the machine running the test, so the order of the keys is
  // checked and not their content.
  const auto keys = keysOf(Json::parse(info->body));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << info->body;

  auto position = client.Get("/api/mouse-position");
  ASSERT_TRUE(position);
  EXPECT_EQ(position->get_header_value("Cache-Control"), "no-cache");
  const auto pointer = Json::parse(position->body);
  EXPECT_TRUE(pointer["x"].is_number() && pointer["y"].is_number() && pointer["display"].is_object());
  EXPECT_EQ(keysOf(pointer), (std::vector<std::string>{"display", "x", "y"}));

  auto settings = client.Get("/api/mouse-tracker-settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->body, mouse_tracker::get_settings_json(core.record<mouse_tracker::SharedState>()));

  // A page of another site reads nothing of it.
  auto foreign = client.Get("/api/mouse-position", {{"Origin", "https://example.com"}});
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));
}

// A busy port must not disable the overlay for the rest of the run: the start is given up with two
// log lines, and once the port is free another URL call is enough to bring the server up.
TEST_F(MouseTrackerServer, AHeldPortIsGivenUpOnAndTriedAgainByTheNextCall) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, port));
  LogCapture log;
  call(core, "get_mouse_tracker_url");
  ASSERT_TRUE(waitUntil([&] { return !core.record<mouse_tracker::SharedState>().server.SERVER_RUNNING; }));
  EXPECT_TRUE(log.contains(fmt::format("Mouse tracker port {} busy", port)));
  EXPECT_TRUE(
      log.contains(fmt::format("Mouse tracker overlay unavailable: port {} is in use by another application", port)));
  holder.close();
  call(core, "get_mouse_tracker_url");
  httplib::Client client("127.0.0.1", port);
  EXPECT_TRUE(waitUntil([&] { return static_cast<bool>(client.Get("/api/display-info")); }));
}

// ---- an X server with two monitors ----------------------------------------------------------------

// A private Xvfb whose desktop is two 1920 by 1080 monitors side by side.
class TwoMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xrandr").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
      GTEST_SKIP() << "Xvfb, xrandr and xdotool are needed";
    // -noreset: the monitors would go with the last client otherwise.
    xvfb.start("Xvfb", {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "3840x1080x24"});
    ASSERT_TRUE(xvfb.waitForStarted());
    // With -displayfd 1 Xvfb chooses a free display number and writes it to its standard output
    // when it is ready. Waiting for the whole line therefore also waits for the server.
    ASSERT_TRUE(waitUntil([&] { return xvfb.bytesAvailable() > 0 && xvfb.canReadLine(); }, 10s));
    display = ":" + xvfb.readLine().trimmed().toStdString();
    // Copied into a string, because the text getenv points to may change with the setenv below.
    if (const char* old = std::getenv("DISPLAY")) previous = old;
    setenv("DISPLAY", display.c_str(), 1);
    // The pointer reader has to connect again after DISPLAY has changed; a connection it already
    // held would still lead to the old display.
    tracker.pointer->reopen();
    // The geometry is width/millimetres x height/millimetres, then the offset. The two offsets, 0
    // and 1920, put the monitors side by side on the 3840 wide screen; none means that no output
    // belongs to them.
    ASSERT_EQ(tool("xrandr", {"--setmonitor", "LEFT", "1920/508x1080/286+0+0", "none"}), 0);
    ASSERT_EQ(tool("xrandr", {"--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"}), 0);
  }
  void TearDown() override {
    if (previous) setenv("DISPLAY", previous->c_str(), 1);
    else unsetenv("DISPLAY");
    tracker.pointer->reopen();
    // A QProcess destroyed while its program runs kills it with a warning, so the server is asked
    // to end and waited for first.
    if (xvfb.state() != QProcess::NotRunning) {
      xvfb.terminate();
      xvfb.waitForFinished();
    }
  }
  // Runs a tool to its end, so its change to the X server has been requested before the test reads
  // anything. A crash gives -1, which cannot be taken for the success code 0.
  static int tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  mouse_tracker::SharedState tracker;
  QProcess xvfb;
  std::string display;
  std::optional<std::string> previous;
};

TEST_F(TwoMonitors, ThePointerIsReadRelativeToTheMonitorUnderIt) {
  ASSERT_EQ(tool("xdotool", {"mousemove", "2000", "100"}), 0);
  // The right monitor begins at 1920, so x is 2000 - 1920 = 80; y stays 100 because both monitors
  // begin at the top.
  EXPECT_EQ(mouse_tracker::get_mouse_position(tracker), (Point{80, 100}));
  const auto info = mouse_tracker::get_display_info(tracker);
  EXPECT_EQ(info["display_index"], 1);
  EXPECT_EQ(info["is_main"], false);
  EXPECT_EQ(info["origin_x"], 1920.0);
  EXPECT_EQ(info["width"], 1920.0);
  EXPECT_FALSE(info.contains("fallback"));
  // Xvfb keeps its own whole-screen monitor, the primary one, after the two.
  EXPECT_EQ(info["total_displays"], 3);

  ASSERT_EQ(tool("xdotool", {"mousemove", "100", "50"}), 0);
  // The left monitor begins at 0, so here the relative and the desktop coordinates are the same.
  EXPECT_EQ(mouse_tracker::get_mouse_position(tracker), (Point{100, 50}));
  EXPECT_EQ(mouse_tracker::get_display_info(tracker)["display_index"], 0);
}

TEST(MouseTrackerDisplays, APointerOutsideEveryDisplayIsTakenRelativeToTheMainOne) {
  // The pointer (-10, 2000) lies left of and below both displays. The second is the main one and
  // begins at (1920, 0), which gives -10 - 1920 = -1930 and 2000 - 0 = 2000. The result is not
  // clamped and may be negative or beyond the display's size.
  const platform::Desktop desktop{{-10, 2000}, {{1, 0, 0, 1920, 1080, false}, {2, 1920, 0, 1920, 1080, true}}};
  EXPECT_EQ(mouse_tracker::position_on(desktop), (Point{-1930, 2000}));
  // The fallback flag marks a record whose display was chosen for being the main one and not
  // because the pointer is on it. Its display_id 2 says which display that is; the index is 0 here
  // although it stands second in the list.
  const auto record = mouse_tracker::display_record(desktop);
  EXPECT_EQ(core::json::dump(record),
            R"({"display_id":2,"display_index":0,"fallback":true,"height":1080.0,"is_main":true,"origin_x":1920.0,)"
            R"("origin_y":0.0,"total_displays":2,"width":1920.0})");
  // When no desktop can be read the answer is a fixed point, the middle of a 1920 by 1080 screen,
  // so callers still get a usable position.
  EXPECT_EQ(mouse_tracker::position_on(std::nullopt), (Point{960, 540}));
}

}  // namespace
