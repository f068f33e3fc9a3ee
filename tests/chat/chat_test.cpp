// The chat store of both platforms, its display settings and their file, and the pop-out.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/chat/popout.h"
#include "features/chat/settings.h"
#include "features/chat/store.h"
#include "features/chat_notifications/queue.h"
#include "peers/storage.h"
#include "core/json.h"
#include "core/logging.h"
#include "features/chat/state.h"
#include "features/chat_notifications/state.h"
#include "support/support.h"
#include "support/window_recorder.h"

namespace {

namespace fs = std::filesystem;
using chat::ChatMessage;
using chat::ChatSettings;
using core::json::Json;
using testing_support::call;
using testing_support::put;
using testing_support::slurp;

// The defaults as the exact text the settings are dumped to. The tests compare strings, so the
// order of the keys and the form of a number such as 0.0 count as well.
constexpr const char* kDefaultSettings =
    R"({"show_timestamps":true,"show_badges":true,"font_size":14,"max_messages":100,"overlay_theme":"dark",)"
    R"("overlay_opacity":0.0,"message_max_width":300})";

// The path is worked out at each call, because the data folder lies in the temporary home of the
// test that is running.
fs::path settingsFile() { return storage::get_data_dir() / "chat_settings.json"; }

// Works on a real Program in a temporary home. Tests either send the page's commands through
// result() or call the chat functions on state(), and both reach the same store and settings. What
// is kept in memory ends with restart(), while the files in the home remain.
class Chat : public ::testing::Test {
 protected:
  // Lines "m1" to "mN", sent by "u1" to "uN".
  void storeLines(int count) {
    for (int i = 1; i <= count; ++i)
      chat::store_chat_message(state(),
                               ChatMessage::create("twitch", "u" + std::to_string(i), "m" + std::to_string(i)));
  }
  chat::SharedState& state() { return core->record<chat::SharedState>(); }
  // The "message" texts of a list of lines as the page gets it.
  static std::vector<std::string> texts(const Json& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.at("message").get<std::string>());
    return out;
  }
  // Both ends are included, so range(2, 501) holds 500 texts.
  static std::vector<std::string> range(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("m" + std::to_string(i));
    return out;
  }
  // For commands that must succeed: a refusal is reported together with its text. Tests that
  // expect a refusal use call() and look at the reply themselves.
  Json result(const std::string& name, const std::string& args = "{}") {
    auto reply = call(*core, name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    return Json::parse(reply.json);
  }
  // A new run of the program in the same home.
  void restart() { core = std::make_unique<app::Program>(); }

  // The home is declared before the program, so the program starts with the temporary folder in
  // place and is gone before the folder is removed.
  testing_support::TempHome home;
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
};

TEST_F(Chat, TheStoreKeepsTheNewest500InTheirOrder) {
  auto log = core::log("chat");
  log->set_level(spdlog::level::debug);
  // The logger is shared by the whole process. The destructor sets its level back to info even
  // when a failed ASSERT leaves the test early.
  struct Restore {
    std::shared_ptr<spdlog::logger> log;
    ~Restore() { log->set_level(spdlog::level::info); }
  } restore{log};

  storeLines(500);
  // The capture begins after the first 500 lines, so what it holds comes from the 501st alone. The
  // total logged for that line is 501, one more than the store keeps.
  testing_support::LogCapture logs;
  chat::store_chat_message(state(), ChatMessage::create("youtube", "late", "m501", "#FF0000"));
  EXPECT_TRUE(logs.contains("💬 [Chat] Storing message from late: m501"));
  EXPECT_TRUE(logs.contains("💬 [Chat] Total stored messages: 501"));

  // The limit is above what the store can hold, so the answer shows everything kept: m1 has gone
  // and m2 to m501 remain, oldest first.
  const auto kept = result("get_chat_messages", R"({"limit":1000})");
  EXPECT_EQ(texts(kept), range(2, 501));
}

TEST_F(Chat, MessagesAreHandedOutNewestLastUpToTheLimit) {
  storeLines(120);
  struct Case {
    const char* args;
    std::vector<std::string> expected;
  };
  // With 120 lines stored, the default of 100 starts at 120 - 100 + 1 = 21. A null limit counts as
  // none given, 0 gives an empty list, and a limit above the stored number gives what there is. A
  // negative limit is refused, as checked after the loop.
  const Case cases[] = {
      {"{}", range(21, 120)},  // 100 without a limit
      {R"({"limit":3})", range(118, 120)},
      {R"({"limit":0})", {}},
      {R"({"limit":500})", range(1, 120)},
      {R"({"limit":null})", range(21, 120)},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(result("get_chat_messages", c.args)), c.expected) << c.args;

  const auto negative = call(*core, "get_chat_messages", R"({"limit":-1})");
  EXPECT_FALSE(negative.ok);

  result("clear_chat_messages");
  EXPECT_EQ(result("get_chat_messages"), Json::array());
}

TEST_F(Chat, ALineIsWrittenWithItsOwnIdentityAndTime) {
  const auto twitch = ChatMessage::create("twitch", "bob", "hi there");
  const auto youtube = ChatMessage::create("youtube", "Ann", "hello", "#FF0000");
  // No colour was passed for this line, so it shows the default; a colour that is passed is kept,
  // as the next check shows.
  EXPECT_EQ(twitch.color, "#9146FF");
  EXPECT_EQ(youtube.color, "#FF0000");
  EXPECT_NE(twitch.id, youtube.id);

  // The pattern asks for a version 4 UUID: a 4 opens the third group and 8, 9, a or b the fourth.
  // The time must be in UTC, written as +00:00, with no fraction or one of 3, 6 or 9 digits.
  const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::regex stamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$)");
  for (const auto& line : {twitch, youtube}) {
    EXPECT_TRUE(std::regex_match(line.id, uuid4)) << line.id;
    EXPECT_TRUE(std::regex_match(line.timestamp, stamp)) << line.timestamp;
  }
  // Compares the whole text, which fixes the order of the keys and shows that a line without
  // badges carries an empty list rather than leaving the key out.
  EXPECT_EQ(core::json::dump(core::json::write(twitch)),
            R"({"id":")" + twitch.id + R"(","platform":"twitch","username":"bob","message":"hi there",)" +
                R"("color":"#9146FF","timestamp":")" + twitch.timestamp + R"(","badges":[]})");
}

TEST_F(Chat, AnAddedLineIsAnnouncedAndOfferedToTheNotificationsAStoredOneIsNot) {
  std::vector<Json> heard;
  core->events.listen("chat-message", [&heard](const Json& payload) { heard.push_back(payload); });
  // Switched on so that a line offered to the notifications ends up in their queue, where the test
  // can count it.
  core->record<chat_notifications::SharedState>().NOTIFICATIONS_ENABLED = true;

  chat::store_chat_message(state(), ChatMessage::create("twitch", "quiet", "stored only"));
  const auto added = ChatMessage::create("youtube", "loud", "added", "#FF0000");
  chat::add_chat_message(core->handle, state(), added);
  // The clear comes before the loop turns and before the counts, so an event of its own would be
  // heard too. It empties the store but leaves the queued notification alone.
  result("clear_chat_messages");  // tells nobody
  // Gives pending events their turn in the loop, so that the count below covers what was sent,
  // including an event that should not have been.
  ASSERT_TRUE(testing_support::loopTurns());

  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], core::json::write(added));
  const auto queued = chat_notifications::drain_notifications(core->record<chat_notifications::SharedState>());
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].id, added.id);
  EXPECT_EQ(queued[0].username, "loud");
  EXPECT_EQ(result("get_chat_messages"), Json::array());
}

TEST_F(Chat, TheSettingsFileIsReadByItsRulesOrGivesTheDefaults) {
  // Every value here differs from its default, so a setting that silently fell back would show in
  // the comparison.
  const std::string full =
      R"({"show_timestamps":false,"show_badges":false,"font_size":20,"max_messages":50,"overlay_theme":"light",)"
      R"("overlay_opacity":0.5,"message_max_width":420})";
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string expected;
  };
  // Just the message width may be missing, and then it is 300. A missing font size, a repeated
  // key, a negative count or a fractional size gives the complete defaults, not a mix of file and
  // defaults. A list is read by position under the same rule: six values lack the width and are
  // accepted, five are not. Keys are added by replacing the opening brace of the full text, hence
  // substr(1).
  const Case cases[] = {
      {"no file", std::nullopt, kDefaultSettings},
      {"every key", full, full},
      {"keys it does not know", R"({"extra":1,)" + full.substr(1), full},
      {"no message width",
       R"({"show_timestamps":false,"show_badges":false,"font_size":20,"max_messages":50,"overlay_theme":"light",)"
       R"("overlay_opacity":0.5})",
       R"({"show_timestamps":false,"show_badges":false,"font_size":20,"max_messages":50,"overlay_theme":"light",)"
       R"("overlay_opacity":0.5,"message_max_width":300})"},
      {"no font size",
       R"({"show_timestamps":false,"show_badges":false,"max_messages":50,"overlay_theme":"light",)"
       R"("overlay_opacity":0.5,"message_max_width":420})",
       kDefaultSettings},
      {"a key twice", R"({"font_size":30,)" + full.substr(1), kDefaultSettings},
      {"a negative count",
       std::string(R"({"max_messages":-5,)") + R"("show_timestamps":false,"show_badges":false,)" +
           R"("font_size":20,"overlay_theme":"light","overlay_opacity":0.5})",
       kDefaultSettings},
      {"a fractional size",
       R"({"show_timestamps":true,"show_badges":true,"font_size":14.5,"max_messages":100,)"
       R"("overlay_theme":"dark","overlay_opacity":0.0})",
       kDefaultSettings},
      {"seven values", R"([false,false,20,50,"light",0.5,420])", full},
      {"six values", R"([false,false,20,50,"light",0.5])",
       R"({"show_timestamps":false,"show_badges":false,"font_size":20,"max_messages":50,"overlay_theme":"light",)"
       R"("overlay_opacity":0.5,"message_max_width":300})"},
      {"five values", R"([false,false,20,50,"light"])", kDefaultSettings},
      {"not JSON", "{font_size: 20", kDefaultSettings},
  };
  for (const auto& c : cases) {
    fs::remove(settingsFile());
    if (c.file) put(settingsFile(), *c.file);
    // A new program is needed for each case, because settings already read from a file stay in
    // memory and would hide the next file.
    restart();
    EXPECT_EQ(core::json::dump(result("get_chat_settings")), c.expected) << c.what;
    if (c.file) {
      EXPECT_EQ(slurp(settingsFile()), *c.file) << c.what << ": the read changed the file";
    }
  }
}

TEST_F(Chat, SavedSettingsAreWrittenWholeAndReachTheOverlayAtOnce) {
  storeLines(3);
  result("save_chat_settings",
         R"({"settings":{"show_timestamps":false,"show_badges":true,"font_size":18,"max_messages":2,)"
         R"("overlay_theme":"light","overlay_opacity":0.7,"message_max_width":250}})");
  // The file is indented by two spaces, keeps the order of the settings and has no line break at
  // its end.
  EXPECT_EQ(slurp(settingsFile()),
            "{\n"
            "  \"show_timestamps\": false,\n"
            "  \"show_badges\": true,\n"
            "  \"font_size\": 18,\n"
            "  \"max_messages\": 2,\n"
            "  \"overlay_theme\": \"light\",\n"
            "  \"overlay_opacity\": 0.7,\n"
            "  \"message_max_width\": 250\n"
            "}");
  auto overlay = result("get_chat_overlay_data");
  // Nothing was read again between the save and this call, so the overlay takes the new values
  // from memory. With max_messages at 2 it gets m2 and m3 of the three stored lines.
  EXPECT_EQ(overlay.at("settings").at("font_size"), 18);
  EXPECT_EQ(texts(overlay.at("messages")), range(2, 3));

  // The settings in memory are no longer the defaults: the file is not read over them.
  put(settingsFile(), R"([true,true,99,100,"dark",0.0,300])");
  EXPECT_EQ(result("get_chat_settings").at("font_size"), 18);

  // The next run shows the defaults until the page asks for the settings.
  put(settingsFile(), R"([true,true,18,100,"dark",0.0,300])");
  restart();
  // Asking for the overlay does not read the file, so the font size is still 14. The settings
  // command reads it, and from then on the overlay shows 18 as well.
  EXPECT_EQ(result("get_chat_overlay_data").at("settings").at("font_size"), 14);
  EXPECT_EQ(result("get_chat_settings").at("font_size"), 18);
  EXPECT_EQ(result("get_chat_overlay_data").at("settings").at("font_size"), 18);
}

TEST_F(Chat, TheOverlayGetsAsManyOfTheNewestLinesAsTheSettingsSay) {
  storeLines(120);
  struct Case {
    int max;
    std::vector<std::string> expected;
  };
  // A maximum of 50 out of 120 starts at m71, 1000 is capped by what is stored, and 0 hands out
  // nothing. The settings are set in memory, so no file takes part.
  const Case cases[] = {{50, range(71, 120)}, {1000, range(1, 120)}, {0, {}}, {100, range(21, 120)}};
  for (const auto& c : cases) {
    ChatSettings settings;
    settings.max_messages = c.max;
    *state().CHAT_SETTINGS.lock() = settings;
    // The lock taken in the line above is released at the end of that statement. Held any longer,
    // it could block this call, which reads the same settings.
    const auto data = chat::get_chat_overlay_data(state());
    std::vector<std::string> got;
    for (const auto& line : data.messages) got.push_back(line.message);
    EXPECT_EQ(got, c.expected) << c.max;
  }
}

TEST_F(Chat, APageNamingItsNewestLineGetsThatLineAndTheOnesAfterIt) {
  storeLines(300);
  const auto lines = chat::get_chat_messages(300, state());
  // The list is oldest first and the texts count from 1, so the line "m290" is at index 289.
  const auto idOf = [&](int n) { return lines[static_cast<std::size_t>(n - 1)].id; };
  struct Case {
    const char* name;
    int max;
    std::string since;
    std::vector<std::string> expected;
  };
  // After m50 there are 250 lines, more than the 200 handed out, so m51 to m100 are left out. The
  // named line still comes first, which makes 201 lines in all.
  std::vector<std::string> cursorAndNewest = {"m50"};
  for (const auto& m : range(101, 300)) cursorAndNewest.push_back(m);
  // A known id overrides the settings' maximum: from m290 the page gets 11 lines although the
  // maximum is 2. An unknown id falls back to that maximum, so 5 gives m296 to m300. A maximum of
  // 0 hands out nothing even when the id is known.
  const Case cases[] = {
      {"a few lines after it, more than the settings hand out", 2, idOf(290), range(290, 300)},
      {"the newest line: itself", 100, idOf(300), {"m300"}},
      {"more than 200 after it: itself and the newest 200", 100, idOf(50), cursorAndNewest},
      {"an id no longer stored: as without one", 5, "not-stored", range(296, 300)},
      {"no lines handed out at all", 0, idOf(290), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatSettings settings;
    settings.max_messages = c.max;
    *state().CHAT_SETTINGS.lock() = settings;
    const auto data = chat::get_chat_overlay_data_since(state(), c.since);
    std::vector<std::string> got;
    for (const auto& line : data.messages) got.push_back(line.message);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(data.settings.max_messages, static_cast<std::uint64_t>(c.max));
  }
}

TEST_F(Chat, ADamagedFileIsSetAsideBeforeTheSaveReplacesIt) {
  // The text breaks off after the key, so it cannot be parsed. Reading it gives the defaults, and
  // the damaged content must survive the save in exactly one copy beside the file.
  put(settingsFile(), R"({"font_size":)");
  EXPECT_EQ(core::json::dump(result("get_chat_settings")), kDefaultSettings);
  result("save_chat_settings", std::string(R"({"settings":)") + kDefaultSettings + "}");
  const auto copies = testing_support::setAsideCopies(settingsFile());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(slurp(copies[0]), R"({"font_size":)");
}

TEST_F(Chat, AFailedWriteIsAnsweredAndTheSettingsHoldForThisRun) {
  // The data folder's name is taken by a file: nothing can be written in it.
  fs::remove_all(home.path() / ".corvuline");
  put(home.path() / ".corvuline", "not a folder");
  // The command takes the settings as a list by position too, just as the file does; the third
  // value is the font size checked at the end.
  const auto reply = call(*core, "save_chat_settings", R"({"settings":[true,true,22,100,"dark",0.0,300]})");
  ASSERT_FALSE(reply.ok);
  // The error is a JSON string, and rfind with position 0 tests whether it starts with this text.
  // What follows the prefix comes from the failed write and is left open.
  EXPECT_EQ(Json::parse(reply.json).get<std::string>().rfind("Failed to save chat settings: ", 0), 0u) << reply.json;
  EXPECT_EQ(result("get_chat_overlay_data").at("settings").at("font_size"), 22);
}

TEST_F(Chat, ThePopOutIsOpenedOnceAndThenBroughtForward) {
  testing_support::WindowRecorder windows;
  // No window host is set in the handle yet, so the call returns an error instead of a window.
  EXPECT_FALSE(chat::open_chat_popout(core->handle)) << "no windows in a headless run";

  core->handle.windows = &windows;
  ASSERT_TRUE(chat::open_chat_popout(core->handle));
  ASSERT_TRUE(chat::open_chat_popout(core->handle));
  // One window is created under its label; the second call finds it open and just brings it
  // forward.
  EXPECT_EQ(windows.take(), (std::vector<std::string>{"create chat-popout", "bringForward chat-popout"}));
  const auto& desc = windows.made.at("chat-popout");
  EXPECT_EQ(desc.url, "http://localhost:9876/chat?dark=1");
  EXPECT_EQ(desc.title, "Divede Chat");
  EXPECT_EQ((std::array{desc.width, desc.height, desc.minWidth, desc.minHeight}), (std::array{400, 600, 300, 400}));
  EXPECT_TRUE(desc.visible);
  EXPECT_FALSE(desc.bridge);

  // Closed by the user: the next call opens a new one; a refusal is the shell's text.
  windows.close("chat-popout");
  // Empties the record of the earlier window calls before the refusal is tried.
  windows.take();
  windows.refuse = "no display";
  auto refused = chat::open_chat_popout(core->handle);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "no display");
}

}  // namespace
