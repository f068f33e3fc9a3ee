/*
 * Checks a five-letter word game from its plain rules up to its saved boards. The rule tests feed
 * tables to the scoring, list-building and filter functions and need no state. The game tests get
 * a new state record per test: a game is started, its drawn target is replaced by a known one, and
 * then the replies and the record are compared. Some go through the program's commands instead, to
 * pin down the JSON text. The board tests add a temporary home folder, so that the counts
 * returned, the lines printed and the file on disk can be held against one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "features/wordle/boards.h"
#include "features/wordle/game.h"
#include "features/wordle/words.h"
#include "features/wordle/state.h"
#include "support/support.h"
#include "app/program.h"

namespace wordle {
// Failures show the records as their JSON text.
void PrintTo(const WordleState& state, std::ostream* out) { *out << core::json::dump(core::json::write(state)); }
}  // namespace wordle

namespace {

namespace fs = std::filesystem;
using core::json::Json;
using testing_support::call;
using testing_support::put;
using testing_support::run;
using testing_support::slurp;
using namespace wordle;

constexpr auto C = LetterFeedback::Correct;
constexpr auto P = LetterFeedback::Present;
constexpr auto A = LetterFeedback::Absent;

// Lets statuses and single records be compared as JSON values, so the key order does not matter
// where this is used, unlike in the tests that compare the reply's text.
Json json(const auto& value) { return core::json::write(value); }

// ---- word lists, scoring and the filter ------------------------------------------------------

TEST(WordleRules, ScoringServesExactMatchesFirstThenLettersLeftToRight) {
  struct Case {
    const char* guess;
    const char* target;
    // One entry per character of the guess, not of the target: CRA gives three entries and XRANEC
    // six.
    std::vector<LetterFeedback> feedback;
  };
  // EERIE against CRANE shows why exact matches go first: the last E takes the target's only E, so
  // the first two are Absent. In SPEED against ABIDE no E is in place, so the left one gets the E
  // as Present and the next is Absent. HELLO has two L's, so both in LEVEL are Present.
  const Case cases[] = {
      {"EERIE", "CRANE", {A, A, P, A, C}},
      {"SPEED", "ABIDE", {A, A, P, A, P}},
      {"LEVEL", "HELLO", {P, C, A, A, P}},
      {"ROBOT", "FLOOR", {P, P, A, C, A}},
      {"crane", "CRANE", {C, C, C, C, C}},
      // Past the target's end nothing is Correct, but a letter still free there is Present.
      {"XRANEC", "CRANE", {A, C, C, C, C, P}},
      {"CRA", "CRANE", {C, C, C}},
      // Characters, not bytes: the accented letter is one entry.
      {"CRÈME", "CRANE", {C, C, A, A, C}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.guess) + " against " + c.target);
    EXPECT_EQ(calculate_feedback(c.guess, c.target), c.feedback);
  }
}

TEST(WordleRules, TheBuildersTakeAnyListOfTheShippedShape) {
  struct Case {
    const char* name;
    std::string_view text;
    // Targets keep the order of the text and its repeats, and take five-letter words alone: cat
    // and banana are left out.
    std::vector<std::string> targets;
    // Valid words may have any length. A blank line adds nothing, with or without a carriage
    // return, but a line of spaces is trimmed to the empty word, which does enter this set.
    std::unordered_set<std::string> valid;
  };
  const Case cases[] = {
      {"line feeds", "crane\nslate\n", {"crane", "slate"}, {"crane", "slate"}},
      {"carriage returns too", "crane\r\nslate\r\n", {"crane", "slate"}, {"crane", "slate"}},
      {"no final line feed", "crane\nslate", {"crane", "slate"}, {"crane", "slate"}},
      {"blank lines", "\ncrane\n\n\r\nslate\n", {"crane", "slate"}, {"crane", "slate"}},
      {"other lengths", "cat\ncrane\nbanana\n", {"crane"}, {"cat", "crane", "banana"}},
      {"spaces only", "crane\n   \n", {"crane"}, {"crane", ""}},
      {"trimmed and lowered", "  CRANE\t\n", {"crane"}, {"crane"}},
      {"a doubled word", "crane\nslate\ncrane\n", {"crane", "slate", "crane"}, {"crane", "slate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both builders read the same text, so one row shows where their rules part.
    EXPECT_EQ(build_word_list(c.text), c.targets);
    EXPECT_EQ(build_valid_words(c.text), c.valid);
  }
}

TEST(WordleRules, EveryBuiltInTargetCanBeGuessed) {
  // A target the filter refused could be drawn but never guessed.
  ASSERT_GT(WORD_LIST().size(), 3000u);
  // The assertions stop at the first bad word, which the trace names, instead of printing a
  // failure for thousands of them.
  for (const auto& word : WORD_LIST()) {
    SCOPED_TRACE(word);
    ASSERT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
    ASSERT_TRUE(VALID_WORDS().contains(word));
    // The filter ignores case, so asking about the upper-case form covers the word however it is
    // typed.
    ASSERT_FALSE(contains_profanity(upper_case(word)));
  }
  // The notice that goes with the word list has to stay embedded with its permission wording; find
  // returns npos once that text is gone.
  EXPECT_NE(embedded::word_list_notice.find("Permission to use, copy, modify"), std::string_view::npos);
}

TEST(WordleRules, TheFilterListsHaveTheirShape) {
  // Entry lengths -> how many; every entry lower-case letters, none twice, none in both lists.
  std::set<std::string> seen;
  // The set is captured by reference and outlives the call, so an entry of the first list that
  // comes up again in the second fails the insert. The count starts empty on each call.
  auto lengths = [&](std::string_view text) {
    std::map<std::size_t, std::size_t> count;
    std::istringstream in{std::string(text)};
    // A blank line would pass the letter check, having no letter to fail it, but it would be
    // counted under length 0 and so break the comparison of the maps below.
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << line;
      EXPECT_TRUE(seen.insert(line).second) << line;
      ++count[line.size()];
    }
    return count;
  };
  // These are exact counts, so adding or removing an entry means changing the numbers here: 28
  // whole words of five letters, and 3 + 55 = 58 fragments.
  EXPECT_EQ(lengths(embedded::filter_whole_words), (std::map<std::size_t, std::size_t>{{5, 28}}));
  EXPECT_EQ(lengths(embedded::filter_fragments), (std::map<std::size_t, std::size_t>{{3, 3}, {4, 55}}));
}

TEST(WordleRules, TheFilterMatchesWholeWordsAloneAndFragmentsAnywhere) {
  struct Case {
    const char* text;
    bool refused;
  };
  // A whole word has to be the entire text, so one more letter, a word before it or even a space
  // after it lets the text pass. A fragment is found inside longer text too. Digits and signs that
  // look like letters count as those letters, and case is ignored. The ordinary words must get
  // through.
  const Case cases[] = {
      {"bitch", true},   {"BiTcH", true},  {"b1tch", true},    {"p3n!5", true},  {"a bitch", false}, {"bitches", false},
      {"bitch ", false}, {"shit", true},   {"bullshit", true}, {"a shit", true}, {"$h!+", true},     {"SHIT", true},
      {"h3ll0", false},  {"crane", false}, {"spoon", false},   {"grape", false}, {"class", false},   {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_profanity(c.text), c.refused) << c.text;
}

// ---- the game ------------------------------------------------------------------------------

class WordleGame : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no game, setting or count carries over from
  // one test to the next.
  SharedState wordle;

  // Starts a game and fixes its target, so that guesses score as the test expects.
  void startWith(const std::string& target) {
    // Starting has to come first, because it puts a target of its own into the record and would
    // overwrite one set earlier.
    start_wordle_game(wordle);
    // Callers pass the target in upper case, the form in which guesses are stored.
    wordle.WORDLE_STATE.lock()->target_word = target;
  }
  // Reads the whole record, changes it and saves it back, so the settings a test does not touch
  // keep their values. A running game keeps the guess limit it started with, so call this before
  // startWith when the limit matters.
  void setSettings(const std::function<void(WordleSettings&)>& change) {
    auto settings = get_wordle_settings(wordle);
    change(settings);
    save_wordle_settings(settings, wordle);
  }
  // Gives the refusal's text, or an empty string when the guess was accepted. An accepted word
  // does count in the game, so this is no dry run.
  std::string refusal(const std::string& word) {
    auto result = submit_wordle_guess(word, "ann", wordle);
    return result ? "" : result.error().text;
  }
};

TEST_F(WordleGame, TheFirstStateAndStartingGames) {
  // A program has a state record of its own; the fixture's record plays no part in this test.
  app::Program core;
  auto first = call(core, "get_wordle_state");
  ASSERT_TRUE(first.ok);
  // Compared as text, so the order of the keys is pinned down along with the values.
  EXPECT_EQ(first.json, R"({"target_word":"","guesses":[],"max_guesses":6,"status":"NotStarted","game_number":0,)"
                        R"("revealed_positions":[],"revealed_letters":[]})");

  auto started = call(core, "start_wordle_game");
  ASSERT_TRUE(started.ok);
  auto state = *core::json::parse(started.json);
  EXPECT_EQ(state["game_number"], 1);
  EXPECT_EQ(state["status"], "InProgress");
  // The reply hides the target while the game runs, which is why the next step reads it from the
  // record.
  EXPECT_EQ(state["target_word"], "");
  // A name in front of :: is looked up among namespaces and types only, so wordle means the
  // namespace here, although the fixture has a member of that name.
  const auto target = core.record<wordle::SharedState>().WORDLE_STATE.snapshot().target_word;
  EXPECT_EQ(target.size(), 5u);
  // The word list is in lower case, so the target is lowered before the search.
  EXPECT_NE(std::find(WORD_LIST().begin(), WORD_LIST().end(), lower_case(target)), WORD_LIST().end()) << target;

  // Puts a guess into game 1. Without it, the empty list after the second start would not show
  // that starting clears the guesses.
  ASSERT_TRUE(call(core, "submit_wordle_guess", R"({"word":"crane","userName":"ann"})").ok);
  started = call(core, "start_wordle_game");
  state = *core::json::parse(started.json);
  // The number goes up although the first game was never ended: starting replaces a running game.
  EXPECT_EQ(state["game_number"], 2);
  EXPECT_EQ(state["guesses"], Json::array());
}

TEST_F(WordleGame, GuessesAreCheckedInOrder) {
  // With no game running, the word itself is not looked at: a good word and one with an accent get
  // the same answer.
  EXPECT_EQ(refusal("crane"), "No game in progress");
  EXPECT_EQ(refusal("crème"), "No game in progress");
  startWith("SLATE");
  struct Case {
    const char* word;
    const char* error;
  };
  // The length is judged before the letters: crèmes has six characters and hears about its length,
  // not its accent. The letters come before the filter: b1tch would be refused there too, yet is
  // told to use letters. Nothing is trimmed, so the space in front makes " crane" six characters
  // long.
  const Case cases[] = {
      // Counted in characters of the word as typed: five of them with one outside A to Z is told
      // that, also where upper-casing would make more or fewer of them.
      {"crème", "Word must contain only letters"},
      {"straß", "Word must contain only letters"},
      {"ﬁnals", "Word must contain only letters"},
      {"crèmes", "Word must be 5 letters"},
      {" crane", "Word must be 5 letters"},
      {"cran", "Word must be 5 letters"},
      {"cr4ne", "Word must contain only letters"},
      {"b1tch", "Word must contain only letters"},
      {"bitch", "Keep it clean! 🧼"},
      {"PUSSY", "Keep it clean! 🧼"},
      {"zzzzz", "Not a valid word"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.word), c.error) << c.word;
  // No refused word may leave a trace, or it would use up one of the guesses.
  EXPECT_TRUE(wordle.WORDLE_STATE.snapshot().guesses.empty());

  auto guessed = submit_wordle_guess("CrAnE", "Ann_Streams", wordle);
  ASSERT_TRUE(guessed);
  ASSERT_EQ(guessed->guesses.size(), 1u);
  // The word is stored in upper case and the name as given. Against SLATE, the A in third place
  // and the E in fifth are right, while C, R and N do not occur.
  EXPECT_EQ(guessed->guesses[0], (WordleGuess{"CRANE", {A, A, C, A, C}, "Ann_Streams"}));
  EXPECT_EQ(guessed->target_word, "");
  // The same word again is scored and counted again.
  EXPECT_EQ(submit_wordle_guess("crane", "Ann_Streams", wordle)->guesses.size(), 2u);
}

TEST_F(WordleGame, AMatchWinsEvenOnTheLastGuessAndEndsTheGame) {
  startWith("CRANE");
  // Five misses use up all but one of the default six guesses, so the win below falls on the last.
  // The match has to be judged before the limit, or this game would count as lost.
  for (const char* miss : {"slate", "pious", "mound", "fight", "lucky"})
    ASSERT_TRUE(submit_wordle_guess(miss, "bob", wordle)) << miss;
  auto won = submit_wordle_guess("crane", "Ann", wordle);
  ASSERT_TRUE(won);
  EXPECT_EQ(won->status, GameStatus(Won{"Ann"}));
  // Once the game is over the reply shows the target that it hid until then.
  EXPECT_EQ(won->target_word, "CRANE");
  EXPECT_EQ(json(won->status), Json::parse(R"({"Won":{"winner":"Ann"}})"));
  EXPECT_EQ(debug_text(won->status), R"(Won { winner: "Ann" })");
  EXPECT_EQ(refusal("crane"), "No game in progress");
}

TEST_F(WordleGame, TheMissThatUsesUpTheGuessesLoses) {
  struct Case {
    std::uint64_t max_guesses;
    std::size_t misses;  // before the game is lost
  };
  // The limit is compared after a guess has been scored, so a limit of 0 still allows one guess
  // and loses on it, just as a limit of 1 does.
  for (const Case c : {Case{6, 6}, Case{1, 1}, Case{0, 1}}) {
    SCOPED_TRACE(c.max_guesses);
    // Saved before the start, because a game takes its limit when it begins.
    setSettings([&](WordleSettings& s) { s.max_guesses = c.max_guesses; });
    startWith("CRANE");
    const char* misses[] = {"slate", "pious", "mound", "fight", "lucky", "world"};
    // Runs all misses but the last, which must leave the game going. Writing i + 1 < misses avoids
    // subtracting from an unsigned number; with one miss the loop does not run.
    for (std::size_t i = 0; i + 1 < c.misses; ++i) {
      auto going = submit_wordle_guess(misses[i], "bob", wordle);
      ASSERT_TRUE(going);
      EXPECT_EQ(going->status, GameStatus(InProgress{}));
    }
    auto lost = submit_wordle_guess(misses[c.misses - 1], "bob", wordle);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->status, GameStatus(Lost{}));
    EXPECT_EQ(lost->target_word, "CRANE");
    // A lost game goes on showing its target in later reads, unlike a game that is ended by hand.
    EXPECT_EQ(get_wordle_state(wordle).target_word, "CRANE");
  }
  // A new limit waits for the next game.
  setSettings([](WordleSettings& s) { s.max_guesses = 6; });
  // This game starts under a limit of six; had it taken over the limit of one saved next, its
  // first miss would lose.
  startWith("CRANE");
  setSettings([](WordleSettings& s) { s.max_guesses = 1; });
  EXPECT_EQ(submit_wordle_guess("slate", "bob", wordle)->status, GameStatus(InProgress{}));
}

TEST_F(WordleGame, EndingShowsTheTargetOnceAndKeepsTheGuesses) {
  startWith("CRANE");
  ASSERT_TRUE(submit_wordle_guess("slate", "bob", wordle));
  auto ended = end_wordle_game(wordle);
  // Ending goes back to NotStarted and is not counted as a loss.
  EXPECT_EQ(ended.status, GameStatus(NotStarted{}));
  EXPECT_EQ(ended.target_word, "CRANE");
  // The target was in the reply to the ending alone. The guesses and the game number stay in the
  // record until the next start.
  auto after = get_wordle_state(wordle);
  EXPECT_EQ(after.target_word, "");
  EXPECT_EQ(after.guesses.size(), 1u);
  EXPECT_EQ(after.game_number, 1u);
  EXPECT_EQ(refusal("crane"), "No game in progress");
}

TEST_F(WordleGame, RevealsShowUnguessedLettersUntilNoneIsLeft) {
  // The setting is checked before the game: the answer is the same with no game here and with a
  // running one below.
  EXPECT_EQ(reveal_wordle_letter("ann", wordle).error().text, "Reveal letter is not enabled");
  startWith("CRANE");
  EXPECT_EQ(reveal_wordle_letter("ann", wordle).error().text, "Reveal letter is not enabled");
  setSettings([](WordleSettings& s) { s.reveal_letter_enabled = true; });
  // The game started above is still running, so it is ended to reach the second refusal.
  end_wordle_game(wordle);
  EXPECT_EQ(reveal_wordle_letter("ann", wordle).error().text, "Game is not in progress");

  startWith("CRANE");
  // Collects the positions shown so far; a failed insert means that a letter was revealed twice.
  std::set<std::uint64_t> shown;
  for (int i = 0; i < 5; ++i) {
    auto revealed = reveal_wordle_letter("ann", wordle);
    ASSERT_TRUE(revealed);
    // The reply to a reveal carries the target, while the ordinary state read further down keeps
    // it hidden.
    EXPECT_EQ(revealed->target_word, "CRANE");
    // New reveals are added at the back, and positions count from zero: 4 is the E of CRANE.
    const auto position = revealed->revealed_positions.back();
    EXPECT_TRUE(shown.insert(position).second) << position;
    EXPECT_EQ(revealed->revealed_letters.back(), (RevealedLetter{position, std::string(1, "CRANE"[position])}));
  }
  EXPECT_EQ(reveal_wordle_letter("ann", wordle).error().text,
            "All letters have already been revealed or correctly guessed");
  // Viewers see the letters while the target stays hidden; a reveal adds no guess.
  auto seen = get_wordle_state(wordle);
  EXPECT_EQ(seen.target_word, "");
  EXPECT_EQ(seen.revealed_letters.size(), 5u);
  EXPECT_TRUE(seen.guesses.empty());
  EXPECT_EQ(json(RevealedLetter{4, "E"}), Json::parse(R"({"position":4,"letter":"E"})"));

  // Positions any guess got right are never chosen; Present and Absent ones still are.
  startWith("CRANE");
  // Starting again drops the five reveals of the game before.
  EXPECT_TRUE(get_wordle_state(wordle).revealed_letters.empty());
  ASSERT_TRUE(submit_wordle_guess("crank", "bob", wordle));  // C R A N right, K absent
  auto only = reveal_wordle_letter("ann", wordle);
  ASSERT_TRUE(only);
  // Position 4 is the single one left, so the result is certain however the position is picked.
  EXPECT_EQ(only->revealed_positions, std::vector<std::uint64_t>{4});
  // Four letters guessed right and one revealed cover the word together, so one reveal is enough
  // to run out.
  EXPECT_EQ(reveal_wordle_letter("ann", wordle).error().text,
            "All letters have already been revealed or correctly guessed");
}

TEST_F(WordleGame, SettingsAreKeptAsSavedAndReadStrictly) {
  app::Program core;
  // The values are unusual on purpose, so that one replaced by something else would show. The text
  // also has the order in which the keys are written back.
  const std::string saved =
      R"({"trigger_command":"!w","word_length":7,"max_guesses":4,"winner_points":5,"auto_new_game":false,)"
      R"("cooldown_seconds":0,"green_color":"#000001","yellow_color":"#000002","gray_color":"#000003",)"
      R"("enabled":false,"reveal_letter_enabled":true,"reveal_letter_reward_id":"rw-1"})";
  ASSERT_TRUE(call(core, "save_wordle_settings", R"({"settings":)" + saved + "}").ok);
  EXPECT_EQ(call(core, "get_wordle_settings").json, saved);

  struct Case {
    const char* change;  // JSON of the keys that differ from the saved record; "-key" removes it
    const char* error;   // nullptr: accepted
  };
  // The two reveal keys may be missing, the reward may be null and an unknown key is ignored; the
  // other keys tried here are required. A negative or too large number is an invalid value, and
  // 4294967296 is one more than 32 bits hold. A fraction or a string in the wrong place is an
  // invalid type.
  const Case cases[] = {
      {"-reveal_letter_enabled", nullptr},
      {"-reveal_letter_reward_id", nullptr},
      {R"({"reveal_letter_reward_id":null,"extra":1})", nullptr},
      {"-enabled", "missing field `enabled`"},
      {"-trigger_command", "missing field `trigger_command`"},
      {R"({"max_guesses":-1})", "invalid value"},
      {R"({"max_guesses":2.5})", "invalid type"},
      {R"({"winner_points":4294967296})", "invalid value"},
      {R"({"enabled":"yes"})", "invalid type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Parsed anew for each row, so that one row's change does not reach the next.
    auto settings = *core::json::parse(saved);
    // No JSON object starts with a dash, so the first character tells the two kinds of change
    // apart; the + 1 skips it to leave the key.
    if (c.change[0] == '-') settings.erase(c.change + 1);
    else settings.update(*core::json::parse(c.change));
    auto reply = call(core, "save_wordle_settings", core::json::dump(Json{{"settings", settings}}));
    if (!c.error) {
      EXPECT_TRUE(reply.ok) << reply.json;
    } else {
      EXPECT_FALSE(reply.ok);
      // The reply may have more text around the reason, so the reason is searched for.
      EXPECT_NE(reply.json.find(c.error), std::string::npos) << reply.json;
    }
  }
  // Absent reveal keys read as switched off with no reward.
  auto settings = *core::json::parse(saved);
  settings.erase("reveal_letter_enabled");
  settings.erase("reveal_letter_reward_id");
  ASSERT_TRUE(call(core, "save_wordle_settings", core::json::dump(Json{{"settings", settings}})).ok);
  const auto read = core.record<wordle::SharedState>().WORDLE_SETTINGS.snapshot();
  // The last accepted row left the reveal switched on, so false must come from the default: a save
  // replaces the record and does not merge into it.
  EXPECT_FALSE(read.reveal_letter_enabled);
  EXPECT_FALSE(read.reveal_letter_reward_id);
}

TEST_F(WordleGame, TheRouterClaimsOnlyTheSwitchedOnRevealReward) {
  struct Case {
    const char* name;
    bool enabled;
    std::optional<std::string> reward;
    std::string redeemed;
    bool running;
    // Claimed means that the redemption belongs to this game, not that the reveal worked: its own
    // reward is claimed even with no game to reveal in.
    bool claimed;
    const char* logged;  // nullptr: nothing
  };
  // Reward ids are compared with their case, so RW-1 is another reward. An unlinked reward must
  // not match an empty id.
  const Case cases[] = {
      {"its reward", true, "rw-1", "rw-1", true, true, "🟩 [EventSub] Wordle reveal letter executed successfully"},
      {"its reward, no game", true, "rw-1", "rw-1", false, true,
       "[EventSub] Wordle reveal letter failed: Game is not in progress"},
      {"switched off", false, "rw-1", "rw-1", true, false, nullptr},
      {"another reward", true, "rw-1", "RW-1", true, false, nullptr},
      {"no reward linked", true, std::nullopt, "", true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own state instead of the fixture's, since a running game or saved setting
    // would spill into the next row.
    SharedState fresh;
    save_wordle_settings(WordleSettings{.reveal_letter_enabled = c.enabled, .reveal_letter_reward_id = c.reward},
                         fresh);
    if (c.running) start_wordle_game(fresh);
    // Capturing starts after the set-up, so that just the claim's own lines are looked at.
    testing_support::LogCapture log;
    EXPECT_EQ(claim_redemption(c.redeemed, "ann", fresh), c.claimed);
    // A claim without a game must leave the record alone; a claim with one adds exactly one
    // position.
    EXPECT_EQ(fresh.WORDLE_STATE.snapshot().revealed_positions.size(), c.claimed && c.running ? 1u : 0u);
    if (c.logged) {
      EXPECT_TRUE(log.contains("🟩 [EventSub] Processing Wordle Reveal Letter for: ann"));
      EXPECT_TRUE(log.contains(c.logged));
    } else {
      EXPECT_FALSE(log.contains("[EventSub]"));
    }
  }
}

// ---- the boards ----------------------------------------------------------------------------

class WordleBoards : public ::testing::Test {
 protected:
  // Declared before the state, so it is built first and destroyed last, and the home folder is in
  // place for as long as the state exists.
  testing_support::TempHome home;
  SharedState wordle;
  fs::path boardFile() const { return home.path() / ".corvuline" / "leaderboard.json"; }
};

TEST_F(WordleBoards, NamesCountCaseBlindAndEveryRecordingWritesBothBoards) {
  testing::internal::CaptureStdout();
  // The task yields the viewer's new count, this win included.
  EXPECT_EQ(run(record_win("Alice", wordle)), 1u);
  EXPECT_EQ(run(record_win("alice", wordle)), 2u);
  EXPECT_EQ(run(record_loss("Bob", wordle)), 1u);
  // Fetching the text also ends the capture, which has to happen before the next one may start.
  const auto out = testing::internal::GetCapturedStdout();
  // The line names the viewer as given, while the board and the file use the lower-case key that
  // joins Alice and alice.
  EXPECT_NE(out.find("🏆 Alice now has 1 win(s)!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("🏆 alice now has 2 win(s)!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("💀 Bob now has 1 loss(es)!\n"), std::string::npos) << out;

  EXPECT_EQ(run(get_leaderboard(wordle)), (std::vector<LeaderboardEntry>{{"alice", 2, 1}}));
  EXPECT_EQ(run(get_loser_board(wordle)), (std::vector<LoserEntry>{{"bob", 1, 1}}));
  // The whole text is compared, so the indentation and the order of the two boards count as well.
  EXPECT_EQ(slurp(boardFile()), "{\n  \"wins\": {\n    \"alice\": 2\n  },\n  \"losses\": {\n    \"bob\": 1\n  }\n}");
  EXPECT_EQ(json(LoserEntry{"bob", 1, 1}), Json::parse(R"({"user_name":"bob","losses":1,"rank":1})"));
}

TEST_F(WordleBoards, TheTopTenRankedByPosition) {
  // Twelve viewers; carol and dave tie, and so do the five with one win.
  put(boardFile(), R"({"wins":{"ann":9,"bob":8,"carol":5,"dave":5,"eve":4,"fay":3,"gus":2,)"
                   R"("hal":1,"ivy":1,"jon":1,"kim":1,"lee":1}})");
  // Equal counts still get ranks of their own, in name order: carol is third and dave fourth with
  // five wins each. Of the five viewers with one win, hal, ivy and jon take ranks 8 to 10, and kim
  // and lee fall off.
  const auto top = run(get_leaderboard(wordle));
  const std::vector<LeaderboardEntry> expected = {{"ann", 9, 1}, {"bob", 8, 2}, {"carol", 5, 3}, {"dave", 5, 4},
                                                  {"eve", 4, 5}, {"fay", 3, 6}, {"gus", 2, 7},   {"hal", 1, 8},
                                                  {"ivy", 1, 9}, {"jon", 1, 10}};
  EXPECT_EQ(top, expected);
  // The file had no "losses": an empty losers' board, and the wins are kept by the next write.
  EXPECT_TRUE(run(get_loser_board(wordle)).empty());
  EXPECT_EQ(run(record_loss("ann", wordle)), 1u);
  // The cut to ten applies to the list shown, not to the file: all twelve winners are still there.
  EXPECT_EQ(core::json::parse(slurp(boardFile()))->at("wins").size(), 12u);
}

TEST_F(WordleBoards, WritesLandInTheOrderOfTheirCounts) {
  // Started together: the later count's write must not be overtaken by the earlier one's.
  auto first = record_win("ann", wordle);
  // The calls alone set the order of the counts; running the tasks afterwards collects their
  // results.
  auto second = record_win("bob", wordle);
  auto third = record_loss("cy", wordle);
  run(std::move(first));
  run(std::move(second));
  run(std::move(third));
  // An earlier write landing last would leave bob or cy out of the file.
  EXPECT_EQ(*core::json::parse(slurp(boardFile())), Json::parse(R"({"wins":{"ann":1,"bob":1},"losses":{"cy":1}})"));
}

TEST_F(WordleBoards, AFailedWriteKeepsTheCount) {
  // A file where the data folder should be: nothing can be written under it.
  put(home.path() / ".corvuline", "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(record_win("ann", wordle)), 1u);
  EXPECT_EQ(run(record_win("ann", wordle)), 2u);
  const auto out = testing::internal::GetCapturedStdout();
  // The reason after the colon comes from the system, so just the beginning is compared.
  EXPECT_NE(out.find("⚠️ Failed to save leaderboard: "), std::string::npos) << out;
  // The board comes from the counts in memory, which went on to 2 although neither win reached the
  // disk.
  EXPECT_EQ(run(get_leaderboard(wordle)), (std::vector<LeaderboardEntry>{{"ann", 2, 1}}));
}

// A file that cannot be read may still hold counts: nothing is written over it, and the counts
// made meanwhile are added to the file's once it reads.
TEST_F(WordleBoards, ABoardFileThatCannotBeReadIsNotWrittenOver) {
  fs::create_directories(boardFile());  // exists, and does not read as a file
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(record_win("ann", wordle)), 1u);
  const auto out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("⚠️ Failed to save leaderboard: "), std::string::npos) << out;
  // The folder in the file's place must survive the failed save.
  EXPECT_TRUE(fs::is_directory(boardFile()));

  fs::remove(boardFile());
  put(boardFile(), R"({"wins":{"ann":5,"bob":1},"losses":{"cy":2}})");
  // Five from the file, one held from the failed save and this one make seven.
  EXPECT_EQ(run(record_win("ann", wordle)), 7u);
  EXPECT_EQ(*core::json::parse(slurp(boardFile())), Json::parse(R"({"wins":{"ann":7,"bob":1},"losses":{"cy":2}})"));
  // The file now reads well, so there was nothing to set aside.
  EXPECT_TRUE(testing_support::setAsideCopies(boardFile()).empty());
}

TEST_F(WordleBoards, ADamagedFileIsSetAsideNotLost) {
  // This is valid JSON, but the count is a word, so it does not have the shape of a board.
  const std::string damaged = R"({"wins":{"ann":"three"}})";
  put(boardFile(), damaged);
  EXPECT_TRUE(run(get_leaderboard(wordle)).empty());
  EXPECT_EQ(slurp(boardFile()), damaged);  // untouched until the next save
  // The first save moves the damaged file aside and then writes a new one.
  EXPECT_EQ(run(record_win("bob", wordle)), 1u);
  const auto aside = testing_support::setAsideCopies(boardFile());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(aside[0]), damaged);
  // The new file starts from empty boards; nothing of the damaged entry is carried over.
  EXPECT_EQ(*core::json::parse(slurp(boardFile())), Json::parse(R"({"wins":{"bob":1},"losses":{}})"));
}

}  // namespace
