// The automation and event-hook files and their commands, as the page reaches them.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/program.h"
#include "features/automations/legacy.h"
#include "core/folders.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using core::json::Json;
using testing_support::call;
using testing_support::put;
using testing_support::slurp;

// Functions and not constants: each test makes its own TempHome first, and the path has to be
// asked for after that. The table of stores keeps their addresses for the same reason.
fs::path automationsFile() { return core::folders::appSupport() / "automations.json"; }
fs::path hooksFile() { return core::folders::appSupport() / "event_hooks.json"; }

// For failed replies only. A success carries an object, and get would throw on it.
std::string errorText(const app::Reply& reply) { return core::json::parse(reply.json)->get<std::string>(); }

// The keys stand in the order the program writes them, so the same text can serve as a record to
// read and as the record expected back.
std::string withStep(const std::string& step) {
  return R"({"id":"a1","enabled":true,"name":"Intro","steps":[)" + step + "]}";
}

// The loader tries the current form and the legacy one, and answers this single text when both
// fail, with neither a reason nor a position.
constexpr const char* kNotParsed = "Failed to parse automations config in any known format";

// One of the two files through its four commands.
struct Store {
  const char* name;
  // Called only once a TempHome exists, so that the path lies inside it.
  fs::path (*file)();
  const char* list;  // the top-level key
  // Command names. The save command takes a whole record under recordKey, while remove and toggle
  // take an id under idKey.
  const char *get, *save, *remove, *toggle;
  const char *recordKey, *idKey;
  // Builds a record in the program's own compact layout and key order, so it can be compared with
  // a reply as text.
  std::string (*record)(const std::string& id, const std::string& name, bool enabled);
  const char* parseError;  // what a file in no known form fails with, or how it starts
  // How the loader's text starts for a file whose record the reader refuses for `reason`.
  std::string (*refused)(const std::string& reason);
};

// Doubled braces are fmt's way to write a single one, and a bool is formatted as true or false.
// The id and name go in unescaped, so they must not need JSON escapes.
std::string automation(const std::string& id, const std::string& name, bool enabled) {
  return fmt::format(R"({{"id":"{}","enabled":{},"name":"{}","steps":[]}})", id, enabled, name);
}
// The empty event_filter and action_config are spelled out because the program writes both even
// when nothing in them is set.
std::string hook(const std::string& id, const std::string& name, bool enabled) {
  return fmt::format(
      R"({{"id":"{}","enabled":{},"name":"{}","event_type":"raid","event_filter":{{}},"action_type":"send_chat",)"
      R"("action_config":{{}}}})",
      id, enabled, name);
}

// Tests pick a store by its index, 0 for automations and 1 for event hooks, so the order is fixed.
// The automations' refusal ignores the reason, since that loader's text is constant. The hooks'
// refusal stops after "column ", which leaves the number open; the line is 1 because listOf builds
// a file of one line.
const Store kStores[] = {
    {"automations", &automationsFile, "automations", "get_automations", "save_automation", "delete_automation",
     "toggle_automation", "automation", "automationId", &automation, kNotParsed,
     [](const std::string&) { return std::string(kNotParsed); }},
    {"event hooks", &hooksFile, "hooks", "get_event_hooks", "save_event_hook", "delete_event_hook", "toggle_event_hook",
     "hook", "hookId", &hook, "Failed to parse event hooks: ",
     [](const std::string& reason) { return "Failed to parse event hooks: " + reason + " at line 1 column "; }},
};

// Gives both the compact file put on disk and the reply expected from a command. With no records
// the first store yields {"automations":[]}.
std::string listOf(const Store& s, const std::vector<std::string>& records) {
  std::string out = fmt::format(R"({{"{}":[)", s.list);
  for (std::size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
  return out + "]}";
}

// Each record as the file holds it and as the page sends it: what it is written back as, or
// the reader's reason for refusing it.
struct ReadCase {
  const char* what;
  std::string record;
  // Doubles as the switch between the two outcomes, so a case that is refused must leave it empty
  // and give a reason instead.
  std::string written;  // empty: refused
  std::string reason;
};

// The case read from a file of its one record, and sent as the save command's argument.
void expectReadAlike(const Store& s, const ReadCase& c) {
  SCOPED_TRACE(c.what);
  {
    // This home and program live in a block of their own, so the save further down starts in a
    // fresh home without a file.
    testing_support::TempHome home;
    app::Program core;
    const std::string file = listOf(s, {c.record});
    put(s.file(), file);
    auto loaded = call(core, s.get);
    if (c.written.empty()) {
      EXPECT_FALSE(loaded.ok);
      // Only the start is compared, because for the event hooks a column number follows.
      EXPECT_TRUE(errorText(loaded).starts_with(s.refused(c.reason))) << loaded.json;
      // A refused file must be left byte for byte as it was, so a user can still repair it.
      EXPECT_EQ(slurp(s.file()), file);
    } else {
      EXPECT_TRUE(loaded.ok) << loaded.json;
      EXPECT_EQ(loaded.json, listOf(s, {c.written}));
    }
  }
  testing_support::TempHome home;
  app::Program core;
  // The record goes in as JSON and not as a quoted string, so the reader meets the same text here
  // as in the file.
  auto saved = call(core, s.save, fmt::format(R"({{"{}":{}}})", s.recordKey, c.record));
  if (c.written.empty()) {
    EXPECT_FALSE(saved.ok);
    // The whole text is compared this time: an argument's error names the key and the command and
    // then gives the bare reason, with no line or column.
    EXPECT_EQ(errorText(saved), fmt::format("invalid args `{}` for command `{}`: {}", s.recordKey, s.save, c.reason));
    // The refusal comes before anything is stored, so not even an empty file appears.
    EXPECT_FALSE(fs::exists(s.file()));
  } else {
    EXPECT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(saved.json, listOf(s, {c.written}));
  }
}

TEST(Automations, TheReadingRulesHoldForTheFileAndTheArgumentAlike) {
  // What a wait step with nothing set is written back as: config stays as an empty object, while
  // delay_ms is left out. Several cases below come down to this form.
  const std::string pause = R"({"id":"s","action_type":"wait","config":{}})";
  // The numbers sit on the edges of their types: 65535 and 255 are the largest 16-bit and 8-bit
  // values, 4294967296 is one past 32 bits, and 18446744073709551615 is the largest 64-bit one and
  // has to survive without turning into a floating-point number. A null is dropped where a value
  // is optional but refused for config itself, which may only be missing. With both id and enabled
  // absent, id is the one reported.
  const ReadCase cases[] = {
      {"the pause by its name", withStep(R"({"id":"s","action_type":"wait","config":{"wait_ms":1500}})"),
       withStep(R"({"id":"s","action_type":"wait","config":{"wait_ms":1500}})"), ""},
      {"the pause as a map of its name to null", withStep(R"({"id":"s","action_type":{"wait":null},"config":{}})"),
       withStep(pause), ""},
      {"an action by its number", withStep(R"({"id":"s","action_type":11})"), "",
       "invalid type: integer `11`, expected string or map"},
      {"an action in another case", withStep(R"({"id":"s","action_type":"Wait"})"), "",
       "unknown variant `Wait`, expected one of `switch_scene`, `toggle_source`, `toggle_filter`, "
       "`toggle_recording`, `toggle_divede`, `toggle_mute`, `save_replay_buffer`, `set_light_color`, "
       "`toggle_light`, `set_light_brightness`, `send_chat`, `wait`"},
      {"colour at the widths' edges",
       withStep(R"({"id":"s","action_type":"set_light_color","config":{"hue":65535,"saturation":255}})"),
       withStep(R"({"id":"s","action_type":"set_light_color","config":{"hue":65535,"saturation":255}})"), ""},
      {"hue past 16 bits", withStep(R"({"id":"s","action_type":"set_light_color","config":{"hue":70000}})"), "",
       "invalid value: integer `70000`, expected u16"},
      {"saturation past 8 bits", withStep(R"({"id":"s","action_type":"set_light_color","config":{"saturation":256}})"),
       "", "invalid value: integer `256`, expected u8"},
      {"a negative pause", withStep(R"({"id":"s","action_type":"wait","config":{"wait_ms":-1}})"), "",
       "invalid value: integer `-1`, expected u64"},
      {"a pause with a fraction", withStep(R"({"id":"s","action_type":"wait","config":{"wait_ms":1500.0}})"), "",
       "invalid type: floating point `1500.0`, expected u64"},
      {"a duration past 32 bits",
       withStep(R"({"id":"s","action_type":"switch_scene","config":{"duration_seconds":4294967296}})"), "",
       "invalid value: integer `4294967296`, expected u32"},
      {"the largest delay", withStep(R"({"id":"s","action_type":"wait","delay_ms":18446744073709551615})"),
       withStep(R"({"id":"s","action_type":"wait","config":{},"delay_ms":18446744073709551615})"), ""},
      {"config null", withStep(R"({"id":"s","action_type":"wait","config":null})"), "",
       "invalid type: null, expected struct StepConfig"},
      {"config missing", withStep(R"({"id":"s","action_type":"wait"})"), withStep(pause), ""},
      {"nulls for what is not set",
       R"({"id":"a1","enabled":true,"name":"Intro","hotkey":null,"steps":[{"id":"s","action_type":"wait",)"
       R"("delay_ms":null,"config":{"scene_name":null,"wait_ms":null}}]})",
       withStep(pause), ""},
      {"null for a required key", R"({"id":"a1","enabled":null,"name":"Intro","steps":[]})", "",
       "invalid type: null, expected a boolean"},
      {"a step's id twice", withStep(R"({"id":"s","id":"t","action_type":"wait"})"), "", "duplicate field `id`"},
      {"an unknown key twice", withStep(R"({"id":"s","x":1,"x":2,"action_type":"wait"})"), "", "duplicate field `x`"},
      {"no steps", R"({"id":"a1","enabled":true,"name":"Intro"})", "", "missing field `steps`"},
      {"the first missing key", R"({"name":"Intro","steps":[]})", "", "missing field `id`"},
      {"a step without its action", withStep(R"({"id":"s","config":{}})"), "", "missing field `action_type`"},
      {"unknown keys at every level",
       R"({"id":"a1","colour":"red","enabled":true,"name":"Intro","steps":[{"id":"s","action_type":"wait",)"
       R"("config":{"wait_ms":5,"volume":3},"note":[1]}],"meta":{}})",
       withStep(R"({"id":"s","action_type":"wait","config":{"wait_ms":5}})"), ""},
      {"every parameter, in any order",
       withStep(R"({"delay_ms":250,"config":{"wait_ms":9,"brightness":80,"saturation":100,"hue":360,)"
                R"("light_id":"3","muted":true,"input_name":"Mic","chat_message":"hi","duration_seconds":5,)"
                R"("enabled":false,"filter_name":"Blur","source_name":"Cam","scene_name":"Main"},)"
                R"("action_type":"toggle_filter","id":"s"})"),
       withStep(R"({"id":"s","action_type":"toggle_filter","config":{"scene_name":"Main","source_name":"Cam",)"
                R"("filter_name":"Blur","enabled":false,"duration_seconds":5,"chat_message":"hi",)"
                R"("input_name":"Mic","muted":true,"light_id":"3","hue":360,"saturation":100,"brightness":80,)"
                R"("wait_ms":9},"delay_ms":250})"),
       ""},
      {"an empty name and no steps", R"({"id":"a1","enabled":false,"name":"","steps":[]})",
       R"({"id":"a1","enabled":false,"name":"","steps":[]})", ""},
  };
  // Every case is run twice by the helper, once from a file and once as the save command's
  // argument, so a rule that held for only one of them would show.
  for (const auto& c : cases) expectReadAlike(kStores[0], c);
}

TEST(Automations, TheFileIsIndentedByTwoWithNothingAfterItsLastBrace) {
  testing_support::TempHome home;
  app::Program core;
  // The hotkey is sent before the steps and written after them: the order in the file is the
  // program's and not the page's. A delay_ms of 0 counts as set and is kept, while the second
  // step, which has none, is written without it and gains an empty config.
  auto saved = call(core, "save_automation",
                    R"({"automation":{"id":"a1","enabled":true,"name":"Über \"Raid\"\t","hotkey":"Command+1",)"
                    R"("steps":[{"id":"s1","action_type":"send_chat","config":{"chat_message":"hi"},"delay_ms":0},)"
                    R"({"id":"s2","action_type":"save_replay_buffer"}]}})");
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(slurp(automationsFile()), R"({
  "automations": [
    {
      "id": "a1",
      "enabled": true,
      "name": "Über \"Raid\"\t",
      "steps": [
        {
          "id": "s1",
          "action_type": "send_chat",
          "config": {
            "chat_message": "hi"
          },
          "delay_ms": 0
        },
        {
          "id": "s2",
          "action_type": "save_replay_buffer",
          "config": {}
        }
      ],
      "hotkey": "Command+1"
    }
  ]
})");
  // The reply and the file hold the same data in the same key order; only the layout differs.
  EXPECT_EQ(saved.json, core::json::dump(*core::json::parse(slurp(automationsFile()))));
}

// The step ids of the migrated file, each replaced by "<step id>".
std::string withoutStepIds(std::string text, std::set<std::string>& ids) {
  // Accepts only a random UUID, version 4: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto parsed = core::json::parse(text);
  for (const auto& automation : (*parsed)["automations"]) {
    // Looking at the first step is enough here, as a legacy automation has a single action and
    // becomes a single step.
    const auto id = automation["steps"][0]["id"].get<std::string>();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    ids.insert(id);
    // The ids are read from the parsed copy while the text is changed, so the replacements do not
    // disturb the loop.
    text.replace(text.find(id), id.size(), "<step id>");
  }
  return text;
}

TEST(Automations, ALegacyFileIsConvertedOnceAndRewrittenInTheCurrentForm) {
  testing_support::TempHome home;
  const fs::path fixtures = fs::path(CORVULINE_SOURCE_DIR) / "tests/fixtures/automations";
  put(automationsFile(), slurp(fixtures / "legacy.json"));
  app::Program core;
  testing_support::LogCapture logs;

  auto loaded = call(core, "get_automations");
  ASSERT_TRUE(loaded.ok) << loaded.json;
  EXPECT_TRUE(logs.contains("[Automations] Migrating legacy automations to multi-step format..."));
  EXPECT_TRUE(logs.contains("[Automations] Migration complete: 4 automations converted"));
  // Read after the load and before any other command: loading alone has already rewritten the
  // file.
  const std::string rewritten = slurp(automationsFile());
  std::set<std::string> ids;
  EXPECT_EQ(withoutStepIds(rewritten, ids), slurp(fixtures / "legacy-migrated.json"));
  EXPECT_EQ(ids.size(), 4u) << "every step gets an id of its own";
  // The reply must carry the ids that were written. Were they made separately for each, the page
  // would hold step ids the file does not know.
  EXPECT_EQ(loaded.json, core::json::dump(*core::json::parse(rewritten)));

  // A new capture, so the first load's migration lines are not in it. The second load finds the
  // current form and leaves the file alone, which also keeps the step ids stable from then on.
  testing_support::LogCapture again;
  EXPECT_EQ(call(core, "get_automations").json, loaded.json);
  EXPECT_FALSE(again.contains("Migrating"));
  EXPECT_EQ(slurp(automationsFile()), rewritten);
}

TEST(Automations, TwoConversionsOfOneLegacyAutomationDifferOnlyInTheStepId) {
  // Calls the conversion directly, without a file, so the two results can be compared as
  // structures.
  const automations::LegacyAutomation legacy{
      "a", true, "A", automations::LegacyActionType::SendChat, {.chat_message = "hi"}, std::nullopt};
  auto first = automations::migrate_legacy(legacy);
  auto second = automations::migrate_legacy(legacy);
  EXPECT_NE(first.steps[0].id, second.steps[0].id);
  // With the one expected difference levelled out, the comparison that follows covers every other
  // field.
  second.steps[0].id = first.steps[0].id;
  EXPECT_EQ(first, second);
}

// Breaks off inside the record, after the name, so that each case can add its own action keys and
// close the brackets.
constexpr const char* kLegacyStart = R"({"automations":[{"id":"a","enabled":true,"name":"A",)";

// Files in neither form: every command fails with the loader's text and none writes the file.
TEST(Automations, AFileInNeitherFormFailsEveryCommandAndStaysAsItWas) {
  // The legacy texts each have one thing wrong: toggle_mute as the action, no action_config, no
  // enabled, a negative duration. The rest are an empty file, a byte order mark before valid JSON,
  // a second value after the first and a list under another key.
  const std::string files[] = {
      std::string(kLegacyStart) + R"("action_type":"toggle_mute","action_config":{}}]})",
      std::string(kLegacyStart) + R"("action_type":"send_chat"}]})",
      R"({"automations":[{"id":"a","name":"A","action_type":"send_chat","action_config":{}}]})",
      std::string(kLegacyStart) + R"("action_type":"send_chat","action_config":{"duration_seconds":-1}}]})",
      "",
      "\xEF\xBB\xBF{\"automations\":[]}",
      R"({"automations":[]} {})",
      R"({"items":[]})",
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    testing_support::TempHome home;
    put(automationsFile(), file);
    app::Program core;
    // The arguments are valid for every command, so a failure can only come from the file. Save
    // must not treat an unreadable file as an empty list, or it would wipe what the user had.
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"get_automations", "{}"},
             {"save_automation", R"({"automation":{"id":"b","enabled":true,"name":"B","steps":[]}})"},
             {"delete_automation", R"({"automationId":"a"})"},
             {"toggle_automation", R"({"automationId":"a","enabled":false})"}}) {
      auto reply = call(core, name, args);
      EXPECT_FALSE(reply.ok) << name;
      EXPECT_EQ(errorText(reply), kNotParsed) << name;
    }
    // Checked after all four commands, so a write by any one of them would show.
    EXPECT_EQ(slurp(automationsFile()), file);
  }
}

TEST(Automations, ATextThatIsNotUtf8FailsToRead) {
  testing_support::TempHome home;
  // The byte 0xFF never occurs in UTF-8. The text is rejected while it is being read, so the error
  // is about reading and not the one for an unknown form.
  put(automationsFile(), "{\"automations\":[{\"id\":\"\xff\"}]}");
  app::Program core;
  auto reply = call(core, "get_automations");
  EXPECT_EQ(errorText(reply), "Failed to read automations: stream did not contain valid UTF-8");
}

TEST(Automations, AnEmptyListIsTheCurrentFormNeverTheLegacyOne) {
  testing_support::TempHome home;
  // An empty list has no record to tell the two forms apart, so the current form has to win;
  // otherwise each load would migrate and rewrite the file. The odd space and the final newline
  // are there to make such a rewrite visible.
  put(automationsFile(), "{\"automations\": []}\n");
  app::Program core;
  testing_support::LogCapture logs;
  auto reply = call(core, "get_automations");
  EXPECT_EQ(reply.json, R"({"automations":[]})");
  EXPECT_FALSE(logs.contains("Migrating"));
  EXPECT_EQ(slurp(automationsFile()), "{\"automations\": []}\n");
}

// ---- what the two files have in common ----------------------------------------------------------

TEST(AutomationFiles, WithoutAFileTheListIsEmptyTheFolderIsMadeAndNoFile) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.name);
    testing_support::TempHome home;
    app::Program core;
    auto reply = call(core, s.get);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, listOf(s, {}));
    // Reading creates the folder but not the file, so a missing file goes on meaning an empty
    // list.
    EXPECT_TRUE(fs::is_directory(core::folders::appSupport()));
    EXPECT_FALSE(fs::exists(s.file()));

    // The first save writes a file that holds that one record.
    auto saved = call(core, s.save, fmt::format(R"({{"{}":{}}})", s.recordKey, s.record("x", "X", true)));
    EXPECT_EQ(saved.json, listOf(s, {s.record("x", "X", true)}));
    // The file is the reply's data in the indented layout.
    EXPECT_EQ(slurp(s.file()), core::json::dumpPretty(*core::json::parse(saved.json)));
  }
}

TEST(AutomationFiles, AnIdHeldTwiceSavesAndTogglesTheFirstAndDeletesBoth) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.name);
    testing_support::TempHome home;
    app::Program core;
    // The records one and two share the id "a" with another record between them, so the results
    // show which of the two was changed and whether the order is kept.
    const auto one = s.record("a", "one", false), other = s.record("b", "other", true),
               two = s.record("a", "two", false);
    // Compact, as no save of the program writes it: a rewrite shows in the layout.
    put(s.file(), listOf(s, {one, other, two}));
    // The exact bytes the file should hold for a list of records after the program has written it.
    const auto pretty = [&](const std::vector<std::string>& records) {
      return core::json::dumpPretty(*core::json::parse(listOf(s, records)));
    };

    struct Step {
      std::string name, args;
      std::vector<std::string> after;
    };
    // The steps run one after another on the same file, so each expected list builds on the one
    // before. The first three match no record, "A" because ids are compared with their case, and
    // still succeed. Toggling "a" on twice leaves it on, since the command sets the given value
    // and does not flip it. Saving a known id replaces its first record in place, and saving a new
    // one adds it at the end.
    const Step steps[] = {
        {s.toggle, fmt::format(R"({{"{}":"c","enabled":true}})", s.idKey), {one, other, two}},
        {s.remove, fmt::format(R"({{"{}":"c"}})", s.idKey), {one, other, two}},
        {s.toggle, fmt::format(R"({{"{}":"A","enabled":true}})", s.idKey), {one, other, two}},
        {s.toggle, fmt::format(R"({{"{}":"a","enabled":true}})", s.idKey), {s.record("a", "one", true), other, two}},
        {s.toggle, fmt::format(R"({{"{}":"a","enabled":true}})", s.idKey), {s.record("a", "one", true), other, two}},
        {s.save,
         fmt::format(R"({{"{}":{}}})", s.recordKey, s.record("a", "new", false)),
         {s.record("a", "new", false), other, two}},
        {s.save,
         fmt::format(R"({{"{}":{}}})", s.recordKey, s.record("c", "last", true)),
         {s.record("a", "new", false), other, two, s.record("c", "last", true)}},
        {s.remove, fmt::format(R"({{"{}":"a"}})", s.idKey), {other, s.record("c", "last", true)}},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name + " " + step.args);
      auto reply = call(core, step.name, step.args);
      ASSERT_TRUE(reply.ok) << reply.json;
      EXPECT_EQ(reply.json, listOf(s, step.after));
      // Holds for the steps that changed nothing as well: the compact file is already in the
      // indented layout after the first of them.
      EXPECT_EQ(slurp(s.file()), pretty(step.after));
    }
  }
}

// One chord starts one automation: saving or switching on an automation whose chord another
// enabled automation holds is refused before anything is written, whatever the spelling of the
// chord; a disabled automation holds none.
TEST(AutomationFiles, AChordAnotherEnabledAutomationHoldsIsRefusedBeforeWriting) {
  testing_support::TempHome home;
  app::Program core;
  // The hotkey comes last, after the steps, as the program itself writes a record.
  auto withKey = [](const std::string& id, const std::string& name, bool enabled, const std::string& hotkey) {
    return fmt::format(R"({{"id":"{}","enabled":{},"name":"{}","steps":[],"hotkey":"{}"}})", id, enabled, name, hotkey);
  };
  const Store& s = kStores[0];
  // To start with, a1 is on and holds the chord, a2 is off with the same chord in another spelling
  // and order, and a3 has no hotkey.
  put(s.file(), core::json::dumpPretty(*core::json::parse(listOf(
                    s, {withKey("a1", "Intro", true, "Control+Shift+K"),
                        withKey("a2", "Outro", false, "shift + control + k"), automation("a3", "Clips", true)}))));
  struct Step {
    std::string name, args;
    // Compared as a whole. The text quotes the chord as the refused automation spells it, and then
    // the name of the automation that holds it.
    std::string refusal;  // empty: taken
  };
  // The steps build on each other. a3 is saved with the chord while it is off, which is allowed.
  // Then a1 is switched off and a2 on, so the last step, switching a3 on, is refused in the name
  // of "Outro" and no longer of "Intro".
  const Step steps[] = {
      {"toggle_automation", R"({"automationId":"a2","enabled":true})",
       R"(shift + control + k is already used by the automation "Intro")"},
      {"save_automation", fmt::format(R"({{"automation":{}}})", withKey("a3", "Clips", true, "Control+Shift+K")),
       R"(Control+Shift+K is already used by the automation "Intro")"},
      {"save_automation", fmt::format(R"({{"automation":{}}})", withKey("a4", "New", true, "Shift+Control+K")),
       R"(Shift+Control+K is already used by the automation "Intro")"},
      // Its own chord, a disabled automation, another chord, switching off: all taken.
      {"save_automation", fmt::format(R"({{"automation":{}}})", withKey("a1", "Intro 2", true, "Control+Shift+K")), ""},
      {"save_automation", fmt::format(R"({{"automation":{}}})", withKey("a3", "Clips", false, "Control+Shift+K")), ""},
      {"save_automation", fmt::format(R"({{"automation":{}}})", withKey("a4", "New", true, "Control+Shift+J")), ""},
      {"toggle_automation", R"({"automationId":"a2","enabled":false})", ""},
      // Once the holder is off, the chord is free.
      {"toggle_automation", R"({"automationId":"a1","enabled":false})", ""},
      {"toggle_automation", R"({"automationId":"a2","enabled":true})", ""},
      {"toggle_automation", R"({"automationId":"a3","enabled":true})",
       R"(Control+Shift+K is already used by the automation "Outro")"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name + " " + step.args);
    // Taken afresh for each step, because the accepted ones change the file.
    const auto before = slurp(s.file());
    auto reply = call(core, step.name, step.args);
    if (step.refusal.empty()) {
      EXPECT_TRUE(reply.ok) << reply.json;
    } else {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(errorText(reply), step.refusal);
      EXPECT_EQ(slurp(s.file()), before);
    }
  }
}

TEST(AutomationFiles, ChangesMadeAtOnceAllLand) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.name);
    testing_support::TempHome home;
    app::Program core;
    // Started together, their cycles of load, change and save run on worker threads at once.
    std::vector<QCoro::Task<app::Reply>> saves;
    // All twelve calls are started before the first is waited for. Waiting inside this loop would
    // run them one after another and prove nothing about changes that overlap.
    for (int i = 0; i < 12; ++i)
      saves.push_back(
          core.call(s.save, fmt::format(R"({{"{}":{}}})", s.recordKey, s.record(std::to_string(i), "n", true))));
    std::size_t ok = 0;
    // Each task is moved into run, which waits for its reply; a true ok adds 1 to the count.
    for (auto& save : saves) ok += testing_support::run(std::move(save)).ok;
    EXPECT_EQ(ok, saves.size());
    auto listed = core::json::parse(call(core, s.get).json);
    std::set<std::string> ids;
    // Gathered in a set, because the order in which the saves finish is not fixed. If one save
    // wrote over another's, fewer than twelve ids would be left.
    for (const auto& record : (*listed)[s.list]) ids.insert(record["id"].get<std::string>());
    EXPECT_EQ(ids.size(), saves.size()) << "no save lost another's";
  }
}

TEST(AutomationFiles, BadArgumentsFailInTheDispatcherAndTouchNothing) {
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.name);
    testing_support::TempHome home;
    app::Program core;
    // In turn: no record, no id, a number where the id should be a string, no value for enabled,
    // and a string where it should be a boolean.
    const std::pair<std::string, std::string> calls[] = {
        {s.save, "{}"},
        {s.remove, "{}"},
        {s.remove, fmt::format(R"({{"{}":7}})", s.idKey)},
        {s.toggle, fmt::format(R"({{"{}":"a"}})", s.idKey)},
        {s.toggle, fmt::format(R"({{"{}":"a","enabled":"yes"}})", s.idKey)},
    };
    for (const auto& [name, args] : calls) {
      auto reply = call(core, name, args);
      EXPECT_FALSE(reply.ok);
      EXPECT_TRUE(errorText(reply).starts_with("invalid args `")) << reply.json;
    }
    // Even the save command has not created a file, so the arguments are checked before the store
    // is touched.
    EXPECT_FALSE(fs::exists(s.file()));
  }
}

TEST(AutomationFiles, AFileThatDoesNotParseFailsEveryCommandAndIsNeverWritten) {
  for (const auto& s : kStores) {
    // All three texts are unreadable for both stores. The first lacks either list, the second is
    // empty, and the last has both keys but no closing brace, so it fails as broken JSON and not
    // for a missing key.
    for (const std::string& file :
         {std::string("{}"), std::string(), std::string("{\"hooks\":[], \"automations\":[] ")}) {
      SCOPED_TRACE(std::string(s.name) + ": " + file);
      testing_support::TempHome home;
      put(s.file(), file);
      app::Program core;
      // A set, so four equal texts fold into one entry and its size tells whether the commands
      // agree.
      std::set<std::string> errors;
      for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
               {s.get, "{}"},
               {s.save, fmt::format(R"({{"{}":{}}})", s.recordKey, s.record("a", "A", true))},
               {s.remove, fmt::format(R"({{"{}":"a"}})", s.idKey)},
               {s.toggle, fmt::format(R"({{"{}":"a","enabled":true}})", s.idKey)}}) {
        auto reply = call(core, name, args);
        EXPECT_FALSE(reply.ok) << name;
        errors.insert(errorText(reply));
      }
      ASSERT_EQ(errors.size(), 1u) << "every command fails with the loader's text";
      EXPECT_TRUE(errors.begin()->starts_with(s.parseError)) << *errors.begin();
      // Compared once all four commands have run, the three that write included.
      EXPECT_EQ(slurp(s.file()), file);
    }
  }
}

// ---- event hooks --------------------------------------------------------------------------------

std::string hookWith(const std::string& members) {
  return R"({"id":"h","enabled":true,"name":"Raid shout",)" + members + "}";
}

TEST(EventHooks, TheReadingRulesHoldForTheFileAndTheArgumentAlike) {
  // How a hook with nothing set in its filter and config is written back: both objects are present
  // and empty, whether they were left out or held only nulls.
  const std::string plain = R"("event_type":"raid","event_filter":{},"action_type":"send_chat","action_config":{})";
  // 4294967295 is the largest 32-bit value and is taken, while one more is refused. A count
  // written as a floating-point number is refused even when it is whole, as 5.0 is. A minimum of 0
  // is a value and is written back, unlike a null, which counts as not set. The filter and the
  // config may be missing, but neither may itself be null.
  const ReadCase cases[] = {
      {"a raid by name in another case", hookWith(R"("event_type":"Raid","action_type":"send_chat")"), "",
       "unknown variant `Raid`, expected one of `subscribe`, `follow`, `cheer`, `raid`, `redemption`"},
      {"a raid as a map of its name to null", hookWith(R"("event_type":{"raid":null},"action_type":"send_chat")"),
       hookWith(plain), ""},
      {"an action by number", hookWith(R"("event_type":"raid","action_type":4)"), "",
       "invalid type: integer `4`, expected string or map"},
      {"an unknown action", hookWith(R"("event_type":"raid","action_type":"play_video")"), "",
       "unknown variant `play_video`, expected one of `toggle_filter`, `toggle_source`, `switch_scene`, "
       "`play_sound`, `send_chat`, `run_automation`"},
      {"viewers at 32 bits",
       hookWith(R"("event_type":"raid","event_filter":{"min_viewers":4294967295},)"
                R"("action_type":"send_chat")"),
       hookWith(R"("event_type":"raid","event_filter":{"min_viewers":4294967295},"action_type":"send_chat",)"
                R"("action_config":{})"),
       ""},
      {"viewers with a fraction",
       hookWith(R"("event_type":"raid","event_filter":{"min_viewers":2.5},"action_type":"send_chat")"), "",
       "invalid type: floating point `2.5`, expected u32"},
      {"negative viewers",
       hookWith(R"("event_type":"raid","event_filter":{"min_viewers":-1},"action_type":"send_chat")"), "",
       "invalid value: integer `-1`, expected u32"},
      {"viewers past 32 bits",
       hookWith(R"("event_type":"raid","event_filter":{"min_viewers":4294967296},"action_type":"send_chat")"), "",
       "invalid value: integer `4294967296`, expected u32"},
      {"bits as 5.0", hookWith(R"("event_type":"cheer","event_filter":{"min_bits":5.0},"action_type":"send_chat")"), "",
       "invalid type: floating point `5.0`, expected u32"},
      {"bits null", hookWith(R"("event_type":"raid","event_filter":{"min_bits":null},"action_type":"send_chat")"),
       hookWith(plain), ""},
      {"a filter that is no map", hookWith(R"("event_type":"raid","event_filter":[],"action_type":"send_chat")"), "",
       "invalid type: sequence, expected struct EventFilter"},
      {"a null filter", hookWith(R"("event_type":"raid","event_filter":null,"action_type":"send_chat")"), "",
       "invalid type: null, expected struct EventFilter"},
      {"a null action config", hookWith(R"("event_type":"raid","action_type":"send_chat","action_config":null)"), "",
       "invalid type: null, expected struct ActionConfig"},
      {"no event type", hookWith(R"("action_type":"send_chat")"), "", "missing field `event_type`"},
      {"a key twice", hookWith(R"("event_type":"raid","action_type":"send_chat","name":"again")"), "",
       "duplicate field `name`"},
      {"everything, in any order, with unknown keys",
       R"({"action_config":{"automation_id":"a1","chat_message":"Welcome raiders — hi!","duration_seconds":30,)"
       R"("enabled":true,"scene_name":"Main","filter_name":"Glow","source_name":"Cam","sound":"x"},)"
       R"("action_type":"run_automation","event_filter":{"reward_name":"Hydrate","reward_id":"r1",)"
       R"("min_viewers":0,"min_bits":100},"event_type":"redemption","name":"All","enabled":false,"id":"h","v":2})",
       R"({"id":"h","enabled":false,"name":"All","event_type":"redemption","event_filter":{"min_bits":100,)"
       R"("min_viewers":0,"reward_id":"r1","reward_name":"Hydrate"},"action_type":"run_automation",)"
       R"("action_config":{"source_name":"Cam","filter_name":"Glow","scene_name":"Main","enabled":true,)"
       R"("duration_seconds":30,"chat_message":"Welcome raiders — hi!","automation_id":"a1"}})",
       ""},
  };
  // Run against the second store, whose file errors carry the reason, so a refused case is checked
  // for its exact cause in the file and not just for failing.
  for (const auto& c : cases) expectReadAlike(kStores[1], c);
}

TEST(EventHooks, AFilesErrorNamesTheKeyAndWhereReadingStopped) {
  struct Case {
    const char* file;
    const char* error;
  };
  // The column is that of the last character read. In {} that is the closing brace, column 2. In
  // the longer file the fourth line has five spaces, then the filter's key and brace up to column
  // 22, then "min_viewers" and its colon and space up to 37, so 2.5 fills columns 38 to 40 and the
  // error names 40.
  const Case cases[] = {
      {"{}", "Failed to parse event hooks: missing field `hooks` at line 1 column 2"},
      {"{\n  \"hooks\": [\n    {\"id\": \"h\", \"enabled\": true, \"name\": \"n\", \"event_type\": \"raid\",\n"
       "     \"event_filter\": {\"min_viewers\": 2.5}, \"action_type\": \"send_chat\"}\n  ]\n}",
       "Failed to parse event hooks: invalid type: floating point `2.5`, expected u32 at line 4 column 40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing_support::TempHome home;
    put(hooksFile(), c.file);
    app::Program core;
    EXPECT_EQ(errorText(call(core, "get_event_hooks")), c.error);
  }
}

TEST(EventHooks, TheFileIsIndentedByTwoWithEveryStringAsJsonRequires) {
  testing_support::TempHome home;
  app::Program core;
  // In a raw string the backslashes reach the program as they stand, so the name arrives with JSON
  // escapes: a tab, the control character 1, quotes and a backslash. Only the é is sent as itself.
  auto saved = call(core, "save_event_hook",
                    R"({"hook":{"id":"h1","enabled":true,"name":"Tab\tand \u0001 and \"quote\" \\ é",)"
                    R"("event_type":"cheer","event_filter":{"min_bits":100},"action_type":"play_sound"}})");
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(slurp(hooksFile()),
            "{\n"
            "  \"hooks\": [\n"
            "    {\n"
            "      \"id\": \"h1\",\n"
            "      \"enabled\": true,\n"
            "      \"name\": \"Tab\\tand \\u0001 and \\\"quote\\\" \\\\ é\",\n"
            "      \"event_type\": \"cheer\",\n"
            "      \"event_filter\": {\n"
            "        \"min_bits\": 100\n"
            "      },\n"
            "      \"action_type\": \"play_sound\",\n"
            "      \"action_config\": {}\n"
            "    }\n"
            "  ]\n"
            "}");
  // Parsing the file and dumping it compactly gives the reply again, so the escapes in the file
  // lose nothing.
  EXPECT_EQ(saved.json, core::json::dump(*core::json::parse(slurp(hooksFile()))));
}

}  // namespace
