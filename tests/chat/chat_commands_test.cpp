// The custom chat commands: their file, the matcher with its cooldowns and placeholders, the usage
// counts, and the page's commands on the file.
#include <gtest/gtest.h>

#include <regex>

#include "app/program.h"
#include "features/chat_commands/matcher.h"
#include "features/chat_commands/store.h"
#include "core/clock.h"
#include "core/folders.h"
#include "core/stamps.h"
#include "features/chat_commands/state.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using chat_commands::CommandReply;
using core::json::Json;
using testing_support::call;
using testing_support::put;
using testing_support::run;
using testing_support::slurp;

// Resolved on each call instead of being held in a constant, so the folder is only asked for once
// the fixture has its own home in place.
fs::path commandsFile() { return core::folders::homeData() / "chat_commands.json"; }

// Tests fill this with designated initialisers and name only the fields they care about. C++ wants
// those in declaration order, so moving a field here breaks the callers that name it.
struct Spec {
  std::string id, trigger, response = "ok";
  unsigned cooldown = 0, userCooldown = 0;
  bool enabled = true;
};

// Values go in unescaped: a quote or backslash in a Spec would give broken JSON. Braces in a
// response such as "{user}" are fine, because it is an argument and not part of the format string.
// Keep use_count last, as the unreadable-record test cuts the text off from that key on.
std::string record(const Spec& s) {
  return fmt::format(
      R"({{"id":"{}","trigger":"{}","response":"{}","description":"","cooldown_seconds":{},)"
      R"("user_cooldown_seconds":{},"enabled":{},"created_at":"2026-01-01T00:00:00+00:00","last_used":null,)"
      R"("use_count":0}})",
      s.id, s.trigger, s.response, s.cooldown, s.userCooldown, s.enabled);
}

// The comma goes before each record except the first, so an empty list still gives valid JSON.
void writeCommands(const std::vector<Spec>& specs) {
  std::string text = R"({"commands":[)";
  for (std::size_t i = 0; i < specs.size(); ++i) text += (i ? "," : "") + record(specs[i]);
  put(commandsFile(), text + "]}");
}

// Only for replies whose JSON is a bare string, as the failed calls here give. The parse result is
// dereferenced unchecked.
std::string errorText(const app::Reply& reply) { return core::json::parse(reply.json)->get<std::string>(); }

// A core with its own home; every test ends by reading the file once more through the page, which
// runs after every usage recorder the test started.
struct ChatCommands : ::testing::Test {
  // Order matters: members are built top down and destroyed bottom up, so the temporary home
  // exists before the program starts and outlasts it, and state refers into a core that is already
  // built.
  testing_support::TempHome home;
  app::Program core;
  chat_commands::SharedState& state = core.record<chat_commands::SharedState>();

  // Runs the matcher's task to its end and hands back its replies, so a test can treat a chat line
  // as a plain call.
  std::vector<CommandReply> check(const std::string& line, const std::string& user = "Alice") {
    return run(chat_commands::check_command(line, user, state));
  }
  // Keeps the ids in reply order, so one comparison covers which commands answered, their order
  // and, with an empty list, that none did.
  std::vector<std::string> answered(const std::string& line, const std::string& user = "Alice") {
    std::vector<std::string> ids;
    for (const auto& reply : check(line, user)) ids.push_back(reply.id);
    return ids;
  }
  // Tests also call this halfway, before looking at counts or at the raw file, to get behind the
  // usage recorders started so far. It uses EXPECT because ASSERT macros cannot return from a
  // function that yields a value.
  Json commands() {
    auto reply = call(core, "get_chat_commands");
    EXPECT_TRUE(reply.ok) << reply.json;
    return *core::json::parse(reply.json);
  }
  // Runs before the fixture's members are destroyed, so the program and its home are still there
  // for the last read.
  void TearDown() override { commands(); }
};

using Ids = std::vector<std::string>;

TEST_F(ChatCommands, ATriggerAnswersAloneOrBeforeASpaceWhateverItsCase) {
  writeCommands({{.id = "hello", .trigger = "!Hello"}});
  // After the trigger only the end of the line or a space counts, so the comma in "!hello," stops
  // a match. Leading spaces are not trimmed.
  const std::pair<const char*, bool> cases[] = {
      {"!hello", true},   {"!HELLO", true},   {"!hello there", true}, {"!hellothere", false},
      {"!hello,", false}, {" !hello", false}, {"hello", false},       {"!hell", false},
  };
  for (const auto& [line, answers] : cases) EXPECT_EQ(answered(line), answers ? Ids{"hello"} : Ids{}) << line;
}

TEST_F(ChatCommands, EveryMatchingCommandAnswersInListOrderButADisabledOneNeverDoes) {
  writeCommands({{.id = "so-me", .trigger = "!so me"},
                 {.id = "off", .trigger = "!so", .cooldown = 30, .enabled = false},
                 {.id = "so", .trigger = "!so"},
                 {.id = "so-again", .trigger = "!SO"}});
  // "!so" is followed by a space here, so it matches next to the longer "!so me": there is no
  // longest match that wins.
  EXPECT_EQ(answered("!so me x"), (Ids{"so-me", "so", "so-again"}));
  EXPECT_EQ(answered("!so"), (Ids{"so", "so-again"}));
  // "off" has a cooldown of 30, yet being skipped as disabled leaves it without a stamp.
  EXPECT_FALSE(state.GLOBAL_COOLDOWNS.snapshot().contains("off"));
  // The viewer stamp is set even though "so" has no cooldown, under the command's id and the
  // lower-cased name.
  EXPECT_TRUE(state.USER_COOLDOWNS.snapshot().contains({"so", "alice"}));
}

TEST_F(ChatCommands, TheGlobalCooldownHoldsEveryViewerAndSaysHowLong) {
  core::TestClock clock;
  writeCommands({{.id = "g", .trigger = "!g", .cooldown = 30}});
  EXPECT_EQ(answered("!g", "Alice"), Ids{"g"});
  clock.advance(std::chrono::seconds(10));
  testing::internal::CaptureStdout();
  EXPECT_EQ(answered("!g", "Bob"), Ids{});
  // 10 of the 30 seconds have passed, which leaves the 20 in the message.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("⏳ [ChatCommands] !g on global cooldown (20s remaining)"),
            std::string::npos);
  // This makes exactly 30 seconds since the answer: the hold ends at the full cooldown, not just
  // after it.
  clock.advance(std::chrono::seconds(20));
  EXPECT_EQ(answered("!g", "Bob"), Ids{"g"});
}

TEST_F(ChatCommands, TheViewerCooldownHoldsOneViewerWhateverTheCaseOfTheName) {
  core::TestClock clock;
  writeCommands({{.id = "u", .trigger = "!u", .userCooldown = 60}});
  EXPECT_EQ(answered("!u", "Bob"), Ids{"u"});
  clock.advance(std::chrono::seconds(59));
  testing::internal::CaptureStdout();
  EXPECT_EQ(answered("!u", "bob"), Ids{});
  EXPECT_NE(testing::internal::GetCapturedStdout().find("!u on user cooldown for bob (1s remaining)"),
            std::string::npos);
  // Carol answers while Bob has a second left, so the hold belongs to the pair of command and
  // viewer.
  EXPECT_EQ(answered("!u", "Carol"), Ids{"u"});
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(answered("!u", "BOB"), Ids{"u"});
}

// On the clock: Alice is answered at 0, Bob is held at 10 by the global cooldown, and at 30 that
// one is over but Alice's own 60 seconds are not. Bob's answer at 30 proves both halves: a stamp
// from his try at 10 would hold him until 70, and a global stamp from Alice's try at 30 would hold
// him until 60.
TEST_F(ChatCommands, AHeldBackCommandStampsNothing) {
  core::TestClock clock;
  writeCommands({{.id = "b", .trigger = "!b", .cooldown = 30, .userCooldown = 60}, {.id = "free", .trigger = "!free"}});
  EXPECT_EQ(answered("!b", "Alice"), Ids{"b"});
  clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(answered("!b", "Bob"), Ids{});  // global hold: Bob gets no stamp of his own
  clock.advance(std::chrono::seconds(20));
  EXPECT_EQ(answered("!b", "Alice"), Ids{});  // her own hold leaves the global stamp at t
  EXPECT_EQ(answered("!b", "Bob"), Ids{"b"});
  // With both cooldowns at zero, repeats are answered although the clock has not been moved.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answered("!free"), Ids{"free"});
}

TEST_F(ChatCommands, TheReplyNamesTheViewerAndTheStoredChannel) {
  writeCommands({{.id = "hi", .trigger = "!hi", .response = "Hi {user}, welcome to {channel}! {user}"}});
  // Without stored settings {channel} becomes the plain word "channel". Both {user} places are
  // filled, with the name's case kept.
  EXPECT_EQ(check("!hi", "Alice").at(0).text, "Hi Alice, welcome to channel! Alice");
  put(core::folders::appSupport() / "settings.json",
      R"({"twitch":{"access_token":"","user_id":"1","user_name":"streamer"}})");
  EXPECT_EQ(check("!HI", "Alice").at(0).text, "Hi Alice, welcome to streamer! Alice");
}

TEST_F(ChatCommands, AnAnswerIsCountedInTheFileAndTheNextLineReadsItAgain) {
  writeCommands({{.id = "c", .trigger = "!c", .response = "first"}, {.id = "other", .trigger = "!other"}});
  EXPECT_EQ(check("!c").at(0).text, "first");
  // Reading through the page first lets the count from the answer reach the file, so the edit
  // below starts from text that already holds it.
  const auto after = commands();
  EXPECT_EQ(after[0]["use_count"], 1);
  ASSERT_TRUE(after[0]["last_used"].is_string());
  EXPECT_TRUE(core::parseRfc3339(after[0]["last_used"].get<std::string>()));
  EXPECT_EQ(after[1]["use_count"], 0);
  EXPECT_TRUE(after[1]["last_used"].is_null());

  auto edited = slurp(commandsFile());
  // 5 is the length of "first". The replacement is made in the raw text, so the edit bypasses the
  // program.
  edited.replace(edited.find("first"), 5, "second");
  put(commandsFile(), edited);
  EXPECT_EQ(check("!c").at(0).text, "second");
  // One count from before the edit and one after: the hand edit did not reset it.
  EXPECT_EQ(commands()[0]["use_count"], 2);
}

TEST_F(ChatCommands, NoFileIsAnEmptyListAndNothingIsLogged) {
  testing_support::LogCapture log;
  EXPECT_EQ(commands(), Json::array());
  EXPECT_EQ(answered("!hello"), Ids{});
  EXPECT_TRUE(log.lines().empty());
  // Neither listing nor matching creates the file.
  EXPECT_FALSE(fs::exists(commandsFile()));
}

TEST_F(ChatCommands, ARecordThatDoesNotReadEmptiesTheListAndIsLoggedAtEveryLoad) {
  auto text = record({.id = "a", .trigger = "!a"});
  // Erases from the use_count key to the end of the record, its closing brace included, which is
  // why the text written below adds a brace before closing the list.
  text.erase(text.find(R"(,"use_count":0)"));
  put(commandsFile(), R"({"commands":[)" + text + "}]}");
  testing_support::LogCapture log;
  EXPECT_EQ(commands(), Json::array());
  EXPECT_EQ(answered("!a"), Ids{});
  EXPECT_EQ(commands(), Json::array());
  int logged = 0;
  for (const auto& line : log.lines())
    if (line.starts_with("[ChatCommands] Failed to parse commands file: missing field `use_count` at line 1")) ++logged;
  // Two listings and one chat line: each loads the file again, so a failed parse is not remembered
  // as an empty list.
  EXPECT_EQ(logged, 3);
}

TEST_F(ChatCommands, TheFileIsWrittenInKeyOrderIndentedByTwoWithNoFinalLineBreak) {
  // The record lacks last_used and has an unknown key. The update sends the values it already has,
  // so what differs afterwards comes from reading and writing: last_used appears as null, "extra"
  // is gone, and created_at keeps its fraction as written.
  put(commandsFile(), R"({"commands":[{"id":"x","trigger":"!x","response":"r","description":"d","cooldown_seconds":1,)"
                      R"("user_cooldown_seconds":2,"enabled":false,"created_at":"2026-01-01T00:00:00.5+00:00",)"
                      R"("use_count":7,"extra":true}]})");
  ASSERT_TRUE(call(core, "update_chat_command",
                   R"({"id":"x","trigger":"!x","response":"r","description":"d","cooldownSeconds":1,)"
                   R"("userCooldownSeconds":2,"enabled":false})")
                  .ok);
  EXPECT_EQ(slurp(commandsFile()),
            "{\n"
            "  \"commands\": [\n"
            "    {\n"
            "      \"id\": \"x\",\n"
            "      \"trigger\": \"!x\",\n"
            "      \"response\": \"r\",\n"
            "      \"description\": \"d\",\n"
            "      \"cooldown_seconds\": 1,\n"
            "      \"user_cooldown_seconds\": 2,\n"
            "      \"enabled\": false,\n"
            "      \"created_at\": \"2026-01-01T00:00:00.5+00:00\",\n"
            "      \"last_used\": null,\n"
            "      \"use_count\": 7\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST_F(ChatCommands, AddStoresTheMarkedTriggerLastAndTheNextLineAnswersIt) {
  writeCommands({{.id = "first", .trigger = "!first"}});
  EXPECT_EQ(answered("!hello"), Ids{});  // fills the cache
  auto added =
      call(core, "add_chat_command",
           R"({"trigger":"Hello","response":"hi","description":"","cooldownSeconds":5,"userCooldownSeconds":30})");
  ASSERT_TRUE(added.ok) << added.json;
  const auto list = commands();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], *core::json::parse(added.json));
  EXPECT_EQ(list[1]["trigger"], "!Hello");
  // The shape of a random (version 4) UUID: the third group starts with 4, the fourth with 8, 9, a
  // or b.
  EXPECT_TRUE(std::regex_match(list[1]["id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_TRUE(core::parseRfc3339(list[1]["created_at"].get<std::string>()));
  EXPECT_EQ(list[1]["enabled"], true);
  EXPECT_TRUE(list[1]["last_used"].is_null());
  EXPECT_EQ(list[1]["use_count"], 0);
  // Would come back empty if adding left the list cached by the first "!hello" in use.
  EXPECT_EQ(answered("!hello"), Ids{list[1]["id"].get<std::string>()});

  auto marked = call(core, "add_chat_command",
                     R"({"trigger":"!x","response":"","description":"","cooldownSeconds":0,"userCooldownSeconds":0})");
  auto bare = call(core, "add_chat_command",
                   R"({"trigger":"","response":"","description":"","cooldownSeconds":0,"userCooldownSeconds":0})");
  EXPECT_EQ(core::json::parse(marked.json).value()["trigger"], "!x");
  // The mark is added only where it is missing, so an empty trigger is stored as "!" alone.
  EXPECT_EQ(core::json::parse(bare.json).value()["trigger"], "!");
  EXPECT_FALSE(call(core, "add_chat_command",
                    R"({"trigger":"x","response":"","description":"","cooldownSeconds":-1,"userCooldownSeconds":0})")
                   .ok);
  // The first record and three successful adds; the one with a negative cooldown stored nothing.
  EXPECT_EQ(commands().size(), 4u);
}

TEST_F(ChatCommands, UpdateAndDeleteChangeOnlyWhatTheyAreGiven) {
  writeCommands({{.id = "a", .trigger = "!a", .cooldown = 9},
                 {.id = "twice", .trigger = "!t"},
                 {.id = "b", .trigger = "!b"},
                 {.id = "twice", .trigger = "!t2"}});
  EXPECT_EQ(answered("!a"), Ids{"a"});
  // Taken after "!a" was answered, so the expected record below carries a count and a last use
  // that the update must leave alone.
  const auto before = commands()[0];
  const auto untouched = slurp(commandsFile());

  auto missing = call(core, "update_chat_command",
                      R"({"id":"nope","trigger":"x","response":"","description":"","cooldownSeconds":0,)"
                      R"("userCooldownSeconds":0,"enabled":true})");
  EXPECT_EQ(errorText(missing), "Command not found: nope");
  EXPECT_EQ(errorText(call(core, "delete_chat_command", R"({"id":"nope"})")), "Command not found: nope");
  EXPECT_EQ(slurp(commandsFile()), untouched);

  auto updated = call(core, "update_chat_command",
                      R"({"id":"a","trigger":"hey","response":"new","description":"d","cooldownSeconds":1,)"
                      R"("userCooldownSeconds":2,"enabled":false})");
  ASSERT_TRUE(updated.ok) << updated.json;
  auto expected = before;
  expected["trigger"] = "!hey";
  expected["response"] = "new";
  expected["description"] = "d";
  expected["cooldown_seconds"] = 1;
  expected["user_cooldown_seconds"] = 2;
  expected["enabled"] = false;
  EXPECT_EQ(*core::json::parse(updated.json), expected);

  // Both records with this id go, though "b" stands between them: four become two.
  ASSERT_TRUE(call(core, "delete_chat_command", R"({"id":"twice"})").ok);
  const auto list = commands();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], expected);
  EXPECT_EQ(list[1]["id"], "b");
}

TEST_F(ChatCommands, AnswersRacingEditsAreAllCountedAndUndoNoEdit) {
  writeCommands({{.id = "busy", .trigger = "!busy"}, {.id = "doomed", .trigger = "!doomed"}});
  // The closure stays in a named variable until run returns, because the coroutine reaches its
  // captures through it. EXPECT is used inside, since ASSERT would need a plain return, which a
  // coroutine cannot have.
  auto race = [&]() -> QCoro::Task<> {
    for (int i = 0; i < 50; ++i) {
      auto answer = chat_commands::check_command("!busy", fmt::format("viewer{}", i), state);
      EXPECT_EQ((co_await std::move(answer)).size(), 1u);
      if (i == 10) {
        // Both edits are started before either is awaited, with eleven answers given and their
        // counts possibly still being written.
        auto update = chat_commands::update_chat_command("busy", "!busy", "edited", "", 0, 0, true, state);
        auto remove = chat_commands::delete_chat_command("doomed", state);
        EXPECT_TRUE(co_await std::move(update));
        EXPECT_TRUE(co_await std::move(remove));
      }
    }
  };
  run(race());
  const auto list = commands();
  ASSERT_EQ(list.size(), 1u);
  // An edit saving an older list would lose counts. A recorder saving an older list would bring
  // back "doomed" or the old response.
  EXPECT_EQ(list[0]["use_count"], 50);
  EXPECT_EQ(list[0]["response"], "edited");
}

TEST_F(ChatCommands, AddingToADamagedFileSetsTheOldListAside) {
  const std::string damaged = R"({"commands":[{"id":"a","trigger":"!a"}]})";
  put(commandsFile(), damaged);
  EXPECT_EQ(commands(), Json::array());
  // An update finds no such command in a list that does not read, and must fail without touching
  // the bytes, which may still be repaired by hand.
  EXPECT_FALSE(call(core, "update_chat_command",
                    R"({"id":"a","trigger":"!a","response":"","description":"","cooldownSeconds":0,)"
                    R"("userCooldownSeconds":0,"enabled":true})")
                   .ok);
  EXPECT_EQ(slurp(commandsFile()), damaged);

  ASSERT_TRUE(call(core, "add_chat_command",
                   R"({"trigger":"!new","response":"r","description":"","cooldownSeconds":0,"userCooldownSeconds":0})")
                  .ok);
  // Only the add writes, so there is exactly one copy, holding the damaged text unchanged, and the
  // new list starts with the added command alone.
  const auto copies = testing_support::setAsideCopies(commandsFile());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(slurp(copies[0]), damaged);
  EXPECT_EQ(commands().size(), 1u);
}

}  // namespace
