#pragma once
// The records of the word game "Word Rush": the letter feedback of a guess, the game with its
// status, the game's settings and the entries of the winners' and losers' boards, with their JSON
// forms. The game and the boards go out to the page, the chat listener and the overlays; only the
// settings are ever read back, from the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace wordle {

enum class LetterFeedback : std::uint8_t {
  Correct,  // this letter at this position
  Present,  // in the target at another position not taken by another letter of the guess
  Absent,
};

struct NotStarted {
  bool operator==(const NotStarted&) const = default;
};
struct InProgress {
  bool operator==(const InProgress&) const = default;
};
struct Won {
  std::string winner;  // the user name of the guess that matched
  bool operator==(const Won&) const = default;
};
struct Lost {
  bool operator==(const Lost&) const = default;
};
using GameStatus = std::variant<NotStarted, InProgress, Won, Lost>;

// The diagnostic text the chat listener prints: "InProgress", "Won { winner: \"ann\" }".
std::string debug_text(const GameStatus& status);

struct WordleGuess {
  std::string word;  // upper-cased
  std::vector<LetterFeedback> feedback;
  std::string user_name;  // as the guesser's name was passed in
  bool operator==(const WordleGuess&) const = default;
};

// A letter bought with a channel-point reveal. It goes out with every copy of the state, also
// while the target is hidden, so that viewers see what was paid for.
struct RevealedLetter {
  std::uint64_t position = 0;  // 0 is the first letter
  std::string letter;
  bool operator==(const RevealedLetter&) const = default;
};

struct WordleState {
  std::string target_word;  // upper-cased; empty before the first game
  std::vector<WordleGuess> guesses;
  std::uint64_t max_guesses = 6;  // copied from the settings at the start
  GameStatus status = NotStarted{};
  std::uint32_t game_number = 0;                  // games started since the program began
  std::vector<std::uint64_t> revealed_positions;  // in the order of revealing
  std::vector<RevealedLetter> revealed_letters;   // the same positions with their letters
  bool operator==(const WordleState&) const = default;
};

struct WordleSettings {
  std::string trigger_command = "!guess";
  std::uint64_t word_length = 5;  // stored and shown; the game always plays five letters
  std::uint64_t max_guesses = 6;
  std::uint32_t winner_points = 100;
  bool auto_new_game = true;
  std::uint32_t cooldown_seconds = 30;
  std::string green_color = "#538d4e";
  std::string yellow_color = "#b59f3b";
  std::string gray_color = "#3a3a3c";
  bool enabled = true;
  bool reveal_letter_enabled = false;
  std::optional<std::string> reveal_letter_reward_id;
  bool operator==(const WordleSettings&) const = default;
};

struct LeaderboardEntry {
  std::string user_name;  // lower-cased
  std::uint32_t wins = 0;
  std::uint32_t rank = 0;  // position on the board, from 1
  bool operator==(const LeaderboardEntry&) const = default;
};

struct LoserEntry {
  std::string user_name;  // lower-cased
  std::uint32_t losses = 0;
  std::uint32_t rank = 0;
  bool operator==(const LoserEntry&) const = default;
};

}  // namespace wordle

// ---- JSON forms ------------------------------------------------------------------------------

// The game's records are written only: nothing reads them back.

// "Correct", "Present" or "Absent".
template <>
struct core::json::Codec<wordle::LetterFeedback> {
  static std::string expected() { return "enum LetterFeedback"; }
  static Json write(wordle::LetterFeedback v);
};

// "NotStarted", "InProgress" or "Lost"; {"Won": {"winner": ...}}.
template <>
struct core::json::Codec<wordle::GameStatus> {
  static std::string expected() { return "enum GameStatus"; }
  static Json write(const wordle::GameStatus& v);
};

template <>
struct core::json::Record<wordle::Won> {
  using T = wordle::Won;
  static constexpr std::string_view name = "Won";
  static constexpr auto fields = std::make_tuple(field("winner", &T::winner));
};

template <>
struct core::json::Record<wordle::WordleGuess> {
  using T = wordle::WordleGuess;
  static constexpr std::string_view name = "WordleGuess";
  static constexpr auto fields =
      std::make_tuple(field("word", &T::word), field("feedback", &T::feedback), field("user_name", &T::user_name));
};

template <>
struct core::json::Record<wordle::RevealedLetter> {
  using T = wordle::RevealedLetter;
  static constexpr std::string_view name = "RevealedLetter";
  static constexpr auto fields = std::make_tuple(field("position", &T::position), field("letter", &T::letter));
};

template <>
struct core::json::Record<wordle::WordleState> {
  using T = wordle::WordleState;
  static constexpr std::string_view name = "WordleState";
  static constexpr auto fields = std::make_tuple(
      field("target_word", &T::target_word), field("guesses", &T::guesses), field("max_guesses", &T::max_guesses),
      field("status", &T::status), field("game_number", &T::game_number),
      field("revealed_positions", &T::revealed_positions), field("revealed_letters", &T::revealed_letters));
};

// Read from the page: keys in any order, others ignored; the reveal action's two keys may be
// missing (off, no reward); every other key is required.
template <>
struct core::json::Record<wordle::WordleSettings> {
  using T = wordle::WordleSettings;
  static constexpr std::string_view name = "WordleSettings";
  static constexpr auto fields =
      std::make_tuple(field("trigger_command", &T::trigger_command), field("word_length", &T::word_length),
                      field("max_guesses", &T::max_guesses), field("winner_points", &T::winner_points),
                      field("auto_new_game", &T::auto_new_game), field("cooldown_seconds", &T::cooldown_seconds),
                      field("green_color", &T::green_color), field("yellow_color", &T::yellow_color),
                      field("gray_color", &T::gray_color), field("enabled", &T::enabled),
                      withDefault("reveal_letter_enabled", &T::reveal_letter_enabled),
                      field("reveal_letter_reward_id", &T::reveal_letter_reward_id));
};

template <>
struct core::json::Record<wordle::LeaderboardEntry> {
  using T = wordle::LeaderboardEntry;
  static constexpr std::string_view name = "LeaderboardEntry";
  static constexpr auto fields =
      std::make_tuple(field("user_name", &T::user_name), field("wins", &T::wins), field("rank", &T::rank));
};

template <>
struct core::json::Record<wordle::LoserEntry> {
  using T = wordle::LoserEntry;
  static constexpr std::string_view name = "LoserEntry";
  static constexpr auto fields =
      std::make_tuple(field("user_name", &T::user_name), field("losses", &T::losses), field("rank", &T::rank));
};
