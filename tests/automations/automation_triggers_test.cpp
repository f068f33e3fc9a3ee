// What starts an automation besides the page's run button: a channel-point reward mapped to it
// (the mapping file and the EventSub router's claim), and its global hotkey, which only announces
// the automation to the page. Hotkeys go through the real X server's grabs, pressed with xdotool.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <map>
#include <string>
#include <vector>

#include "features/automations/hotkeys.h"
#include "features/automations/reward_mappings.h"
#include "peers/twitch/eventsub/records.h"
#include "features/eventsub/router.h"
#include "features/whisper/state.h"
#include "core/folders.h"
#include "shell/global_shortcuts.h"
#include "features/automations/state.h"
#include "features/eventsub/state.h"
#include "features/redemptions/state.h"
#include "support/focus_support.h"
#include "support/obs_fixture.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using core::json::Json;
using testing_support::LogCapture;
using testing_support::run;
using testing_support::slurp;
using testing_support::waitUntil;

// Worked out on each call, so it names the folder in force while a test runs and not one fixed at
// program start.
fs::path mappingsFile() { return core::folders::appSupport() / "reward_automation_mappings.json"; }

// A success collapses to "ok" and its JSON is dropped. A failure's JSON must be a string, the
// error text, which is unwrapped here; any other shape would make get throw.
std::string outcome(const app::Reply& reply) {
  return reply.ok ? "ok" : core::json::parse(reply.json)->get<std::string>();
}

// With no hotkey the key is left out altogether, so an automation without one and an automation
// with an empty one stay two separate cases.
Json automation(const std::string& id, bool enabled, std::optional<std::string> hotkey, Json steps = Json::array()) {
  Json a = {{"id", id}, {"enabled", enabled}, {"name", "Name " + id}, {"steps", std::move(steps)}};
  if (hotkey) a["hotkey"] = *hotkey;
  return a;
}

// ---- reward mappings ---------------------------------------------------------------------------

class RewardMappings : public testing_support::ObsTest {
 protected:
  // Goes through the command, as the page does, and not through the C++ functions that the tests
  // use to read the mappings back.
  std::string map(const std::string& reward, const std::string& automationId) {
    return outcome(
        command("save_automation_reward_mapping", Json{{"rewardId", reward}, {"automationId", automationId}}));
  }
};

TEST_F(RewardMappings, SavesReplaceAndEveryMappedIdClaims) {
  // Looking a reward up before anything is saved finds nothing and must not create the file
  // either.
  EXPECT_EQ(automations::get_automation_for_reward("r1"), std::nullopt);
  EXPECT_FALSE(fs::exists(mappingsFile()));

  EXPECT_EQ(map("r1", "a1"), "ok");
  // The exact bytes: two spaces of indent and no newline after the last brace.
  EXPECT_EQ(slurp(mappingsFile()), "{\n  \"mappings\": {\n    \"r1\": \"a1\"\n  }\n}");
  EXPECT_EQ(map("r1", "a2"), "ok");
  // An empty automation id is stored like any other. The lookup then answers "" and not nullopt,
  // so the reward still counts as mapped.
  EXPECT_EQ(map("r2", ""), "ok");
  EXPECT_EQ(automations::get_automation_for_reward("r1"), "a2");
  EXPECT_EQ(automations::get_automation_for_reward("r2"), "");
  EXPECT_EQ(automations::get_automation_for_reward("R1"), std::nullopt);
  // Three saves leave two entries: r1 went from a1 to a2 in place, and r2 holds the empty id.
  EXPECT_EQ(automations::load_reward_mappings()->mappings.size(), 2u);
}

TEST_F(RewardMappings, AFileThatDoesNotParseClaimsNothingAndIsNeverOverwritten) {
  // Each text is paired with the start of its error. Only the start is compared, since a position
  // in the file may follow the reason.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"{}", "Failed to parse mappings: missing field `mappings` at line 1 column 2"},
      {R"({"mappings":{"r1":5}})", "Failed to parse mappings: invalid type: integer `5`, expected a string"},
      {R"({"mappings":{"r1":"a","r1":"b"}})", "Failed to parse mappings: duplicate field `r1`"},
  };
  for (const auto& [text, error] : files) {
    testing_support::put(mappingsFile(), text);
    EXPECT_EQ(automations::get_automation_for_reward("r1"), std::nullopt) << text;
    // The second call to map sits in the failure message, which gtest evaluates only when the
    // expectation fails, so normally one save is tried per file.
    EXPECT_TRUE(map("r1", "a1").starts_with(error)) << map("r1", "a1");
    EXPECT_EQ(slurp(mappingsFile()), text);
  }
  // An unknown key beside the mappings is no parse error; the file loads as an empty set of
  // mappings.
  testing_support::put(mappingsFile(), R"({"mappings":{},"other":1})");
  EXPECT_EQ(automations::load_reward_mappings()->mappings.size(), 0u);
}

TEST_F(RewardMappings, TheRouterRunsAMappedRewardsAutomationInsteadOfTheHooks) {
  fake.scenes = {"A", "B", "C"};
  connected();
  ASSERT_EQ(outcome(command("save_automation",
                            Json{{"automation", automation("go", true, std::nullopt,
                                                           Json::array({Json{{"id", "s1"},
                                                                             {"action_type", "switch_scene"},
                                                                             {"config", {{"scene_name", "C"}}}}}))}})),
            "ok");
  // Two rewards are mapped, one to the saved automation and one to the empty id. The third case,
  // r-none, is left unmapped on purpose.
  ASSERT_EQ(map("r-go", "go"), "ok");
  ASSERT_EQ(map("r-empty", ""), "ok");

  struct Case {
    std::string reward;
    // The last entry is the line the test waits for, so it has to be the final one the run logs.
    std::vector<std::string> lines;  // in the log
    bool ran;                        // OBS switched to C
  } cases[] = {
      {"r-go",
       {"🤖 [EventSub] Processing Automation 'go' for: Viewer",
        "🤖 [EventSub] Automation 'go' executed successfully"},
       true},
      {"r-empty", {"[EventSub] Automation '' failed: Automation '' not found or disabled"}, false},
      {"r-none", {"No config found for reward_id: r-none"}, false},
  };
  // The named logger outlives this test, so its level is put back to info after the loop.
  core::log("eventsub")->set_level(spdlog::level::debug);
  int n = 0;
  for (const auto& c : cases) {
    // Drops what OBS was asked before, so a scene switch found below belongs to this reward alone.
    fake.requests.clear();
    // The capture and the waiter both exist before the message is handled, so a line logged at
    // once is not missed.
    LogCapture logs;
    // The run goes on by itself: its last line says it ended.
    testing_support::LogWaiter ended(c.lines.back());
    // A fresh id per case, red-1 with message m-red-1 for the first, so no frame can pass for a
    // repeat of an earlier one.
    const std::string id = "red-" + std::to_string(++n);
    Json event = {{"id", id},
                  {"broadcaster_user_id", "41245072"},
                  {"user_name", "Viewer"},
                  {"reward", {{"id", c.reward}, {"title", "Reward"}}}};
    Json frame = {{"metadata",
                   {{"message_id", "m-" + id},
                    {"message_type", "notification"},
                    {"message_timestamp", "2026-12-15T12:00:00Z"},
                    {"subscription_type", std::string(eventsub::kRedemptionSubscription)}}},
                  {"payload", {{"event", event}}}};
    eventsub::Context context{core.record<eventsub::State>(), core.record<redemptions::RedemptionsState>()};
    // True is expected even for the reward whose automation fails: the result doesn't tell whether
    // the automation ran, only the log and the OBS requests do.
    EXPECT_TRUE(run(eventsub::handle_eventsub_message(context, core::json::dump(frame)))) << c.reward;
    EXPECT_TRUE(ended.wait()) << c.reward;
    for (const auto& line : c.lines) EXPECT_TRUE(logs.contains(line)) << line;
    // A mapping claims the reward even when its automation cannot run. r-empty fails and goes no
    // further, so this line may appear for r-none only.
    EXPECT_EQ(logs.contains("No config found"), c.reward == "r-none") << c.reward;
    bool switched = false;
    for (const auto& r : fake.requests) switched |= r.type == "SetCurrentProgramScene";
    EXPECT_EQ(switched, c.ran) << c.reward;
  }
  core::log("eventsub")->set_level(spdlog::level::info);
}

// ---- hotkeys -----------------------------------------------------------------------------------

class AutomationHotkeys : public ::testing::Test {
 protected:
  // The order matters: the chords are unregistered while the handle still points at the shortcuts,
  // then the pointer is cleared, and only then is the object it pointed to destroyed. After a
  // skipped SetUp nothing is recorded and the loop does nothing.
  void TearDown() override {
    for (const auto& [id, shortcut] : core.record<automations::State>().AUTOMATION_SHORTCUTS.snapshot())
      (void)automations::unregister_automation_shortcut(core.handle, core.record<automations::State>(), id);
    core.handle.shortcuts = nullptr;
    shortcuts.reset();
  }
  // The fake system's backend, or the X server's with none.
  void open(shell::GlobalShortcuts::BackendFactory factory) {
    shortcuts = shell::GlobalShortcuts::create({}, std::move(factory)).value();
    // The handle only borrows the pointer; the fixture's unique_ptr stays the owner.
    core.handle.shortcuts = shortcuts.get();
  }
  void useFakeSystem() {
    open([this](
             platform::ShortcutBackend::Callback callback) -> core::Result<std::unique_ptr<platform::ShortcutBackend>> {
      auto backend = std::make_unique<testing_support::FakeShortcutBackend>();
      backend->callback = std::move(callback);
      // The raw pointer is kept before ownership moves into the shortcuts, so a test can still set
      // refused chords and read the grabs. It dangles once shortcuts is reset.
      system = backend.get();
      return std::unique_ptr<platform::ShortcutBackend>(std::move(backend));
    });
  }
  std::string registerChord(const std::string& id, const std::string& hotkey) {
    auto done = automations::register_automation_shortcut(core.handle, core.record<automations::State>(),
                                                          core.record<whisper::State>(), id, hotkey);
    return done ? "ok" : done.error().text;
  }
  // Reads the program's own table and not the backend's grabs. The text is the chord as the
  // program describes it, which can differ from the spelling it was registered with.
  std::map<std::string, std::string> recorded() {
    std::map<std::string, std::string> out;
    for (const auto& [id, shortcut] : core.record<automations::State>().AUTOMATION_SHORTCUTS.snapshot())
      out[id] = shortcut.describe();
    return out;
  }
  // ASSERT_TRUE returns from this helper only, so after a failed save the calling test carries on
  // with fewer automations.
  void saveAll(std::initializer_list<Json> list) {
    for (const Json& a : list)
      ASSERT_TRUE(testing_support::call(core, "save_automation", core::json::dump(Json{{"automation", a}})).ok);
  }

  // Declared before core, so the temporary home is in place when the program is built and is
  // removed only after the program is gone.
  testing_support::TempHome home;
  app::Program core;
  std::unique_ptr<shell::GlobalShortcuts> shortcuts;
  // Stays null in the tests that use the real X server.
  testing_support::FakeShortcutBackend* system = nullptr;
};

TEST_F(AutomationHotkeys, SyncRegistersOnlyEnabledAutomationsWithAHotkeyAndSkipsABadOne) {
  useFakeSystem();
  // The fake refuses this chord as though another program held it.
  system->taken = {{platform::Alt, "KeyT"}};
  // One automation for each way to be passed over: disabled, an empty hotkey, no hotkey, one that
  // does not parse and one the system refuses. Only "on" should be left.
  saveAll({automation("off", false, "Control+K"), automation("blank", true, ""), automation("none", true, std::nullopt),
           automation("bad", true, "Shift+Up"), automation("taken", true, "Alt+T"),
           automation("on", true, "Meta+Shift+1")});
  LogCapture logs;
  EXPECT_EQ(outcome(testing_support::call(core, "sync_automation_shortcuts")), "ok");
  // The spelling is normalised on the way in: Meta becomes Super and 1 becomes Digit1.
  EXPECT_EQ(recorded(), (std::map<std::string, std::string>{{"on", "Super+Shift+Digit1"}}));
  EXPECT_TRUE(
      logs.contains("[Automations] Failed to register hotkey for 'Name bad': Failed to parse hotkey: Shift+Up"));
  EXPECT_TRUE(logs.contains(
      "[Automations] Failed to register hotkey for 'Name taken': Failed to register automation shortcut: taken by another program"));
  // Again: the same chords, each dropped and grabbed afresh.
  EXPECT_EQ(outcome(testing_support::call(core, "sync_automation_shortcuts")), "ok");
  EXPECT_EQ(system->grabbed.size(), 1u);

  // One bad hotkey is merely logged and the sync still answers ok, but a file that cannot be
  // parsed fails the whole command.
  testing_support::put(core::folders::appSupport() / "automations.json", "{");
  EXPECT_TRUE(outcome(testing_support::call(core, "sync_automation_shortcuts")).starts_with("Failed to parse"));
}

TEST_F(AutomationHotkeys, ARefusedChordLeavesNoneRecordedAndUnregisteringNothingIsFine) {
  useFakeSystem();
  ASSERT_EQ(registerChord("a", "Control+Shift+K"), "ok");
  system->taken = {{platform::Control, "F5"}};
  // The chord held so far is given up before the new one is tried. When Control+F5 is refused, "a"
  // is therefore left with neither, and Control+Shift+K is not restored.
  EXPECT_EQ(registerChord("a", "ctrl+f5"), "Failed to register automation shortcut: taken by another program");
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(system->grabbed.empty());
  // Nothing is registered for "a" any more, and asking to remove it still succeeds.
  EXPECT_EQ(outcome(testing_support::call(core, "unregister_automation_shortcut", R"({"automationId":"a"})")), "ok");
  EXPECT_EQ(outcome(testing_support::call(core, "register_automation_shortcut", R"({"automationId":"a"})")),
            "invalid args `hotkey` for command `register_automation_shortcut`: command register_automation_shortcut "
            "missing required key hotkey");
}

class X11AutomationHotkeys : public AutomationHotkeys {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    // GTEST_SKIP returns from SetUp and the test body is not run, so a machine without X or
    // xdotool reports a skip and not a failure.
    if (!display || !*display) GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    open({});
    core.events.listen("automation-hotkey-triggered",
                       [this](const Json& id) { announced.push_back(id.get<std::string>()); });
  }
  static void xdotool(const QStringList& args) {
    // execute blocks until xdotool ends and answers a negative number if it cannot start or
    // crashes, so a comparison with 0 covers those cases too.
    ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
  }
  // Presses the chords, then a last marker chord, and answers what was announced before the
  // marker's own announcement: a chord that announces nothing leaves no gap to wait for. (Not
  // Control+Alt+F12: the keymap gives that chord a screen-switch action, and it never arrived.)
  std::vector<std::string> announcedFor(const QStringList& presses) {
    announced.clear();
    // The marker is registered by the first call and stays for the later ones.
    if (recorded().count("marker") == 0) {
      EXPECT_EQ(registerChord("marker", "Control+Shift+M"), "ok");
    }
    // One xdotool run sends the chords and the marker in this order, so the marker's announcement
    // comes after theirs.
    xdotool(presses + QStringList{"key", "ctrl+shift+m"});
    EXPECT_TRUE(waitUntil([&] { return !announced.empty() && announced.back() == "marker"; }));
    // Leaves out the marker at the end. If the wait timed out with nothing announced, 0 is
    // subtracted, which keeps the range valid.
    return {announced.begin(), announced.end() - (announced.empty() ? 0 : 1)};
  }
  std::vector<std::string> announced;
};

TEST_F(X11AutomationHotkeys, APressAnnouncesItsAutomationOnceAndAChangedChordDropsTheOld) {
  ASSERT_EQ(registerChord("A", "Control+Shift+K"), "ok");
  // Set by hand, to show that pressing an automation's hotkey clears it.
  core.record<whisper::State>().DICTATION_SESSION_ACTIVE = true;
  EXPECT_EQ(announcedFor({"key", "ctrl+shift+k"}), std::vector<std::string>{"A"});
  EXPECT_FALSE(core.record<whisper::State>().DICTATION_SESSION_ACTIVE);
  // Held past the key-repeat delay: still one press, and the release adds nothing.
  EXPECT_EQ(announcedFor({"keydown", "ctrl+shift+k", "sleep", "1", "keyup", "k", "keyup", "ctrl+shift"}),
            std::vector<std::string>{"A"});

  ASSERT_EQ(registerChord("A", "Control+Alt+J"), "ok");
  EXPECT_FALSE(shortcuts->isRegistered({platform::Control | platform::Shift, "KeyK"}));
  // Both chords are pressed, but one "A" comes back: the old chord is silent and only the new one
  // announces.
  EXPECT_EQ(announcedFor({"key", "ctrl+shift+k", "key", "ctrl+alt+j"}), std::vector<std::string>{"A"});

  // Modifiers without a key do not parse. The automation's earlier chord is dropped all the same,
  // as the next lines check.
  EXPECT_EQ(registerChord("A", "Command+Shift"), "Failed to parse hotkey: Command+Shift");
  EXPECT_FALSE(shortcuts->isRegistered({platform::Control | platform::Alt, "KeyJ"}));
  EXPECT_EQ(recorded().count("A"), 0u);
  EXPECT_TRUE(announcedFor({"key", "ctrl+alt+j"}).empty());
}

}  // namespace
