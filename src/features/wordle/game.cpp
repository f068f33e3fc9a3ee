/*
 * Holds the rules of the single word game: a start draws a target, guesses are checked and scored
 * until one is all correct or the tries run out, and a redeemed reward can uncover a letter. The
 * status is the gate: guesses and reveals are taken only while it is InProgress, a win, a loss or
 * an explicit end closes it, and the next start opens it again. Game and settings sit in
 * SharedState behind separate locks. A start, a guess and get_wordle_state answer with copies that
 * keep the target blank while the game is undecided.
 */
#include "features/wordle/game.h"

#include <algorithm>
#include <optional>
#include <random>

#include "features/wordle/words.h"
#include "core/logging.h"
#include "core/text.h"

namespace wordle {
namespace {

auto logger() { return core::log("wordle"); }

// A uniform draw of an index below `count` (not 0).
std::size_t draw(std::size_t count) {
  // One generator for each thread, seeded at that thread's first draw, so drawing needs no lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  // The distribution includes both ends, hence the minus one. A count of 0 would wrap to the
  // largest index, which is why callers test for an empty list first.
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine);
}

// The copy readers get: the target stays hidden until the game is won or lost.
WordleState snapshot(const WordleState& state) {
  WordleState copy = state;
  if (std::holds_alternative<NotStarted>(copy.status) || std::holds_alternative<InProgress>(copy.status))
    copy.target_word.clear();
  return copy;
}

bool allCorrect(const std::vector<LetterFeedback>& feedback) {
  return std::all_of(feedback.begin(), feedback.end(), [](LetterFeedback f) { return f == LetterFeedback::Correct; });
}

bool asciiLetters(std::string_view word) {
  // Plain ranges do not depend on the locale, and they refuse the bytes of multi-byte characters,
  // which char may hold as negative numbers.
  return std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The first check a guess fails, or nothing. Its length is counted in characters of the word as
// typed, so a five-letter word with a letter outside A to Z is told that, whatever upper-casing
// makes of it ("ß" becomes "SS"); `upper` is its upper-cased form, which of A to Z stays A to Z.
std::optional<std::string> refusal(std::string_view typed, const std::string& upper) {
  if (core::characterCount(typed) != 5) return "Word must be 5 letters";
  if (!asciiLetters(typed)) return "Word must contain only letters";
  // From here the word is five single-byte letters. This check stands before the word list, so a
  // barred word gets its own message whether or not the list has it.
  if (contains_profanity(upper)) return "Keep it clean! 🧼";
  if (!VALID_WORDS().contains(lower_case(upper))) return "Not a valid word";
  return std::nullopt;
}

}  // namespace

WordleState start_wordle_game(SharedState& wordle) {
  // Settings are locked before the game, and both are held to the end. Other code that holds both
  // at once must keep this order, or two threads could block each other.
  auto settings = wordle.WORDLE_SETTINGS.lock();
  auto game = wordle.WORDLE_STATE.lock();
  const auto& targets = WORD_LIST();
  // The target is kept in upper case because guesses are compared in upper case. The fixed word
  // covers an empty list, from which nothing can be drawn.
  game->target_word = targets.empty() ? "CRANE" : upper_case(targets[draw(targets.size())]);
  game->guesses.clear();
  game->revealed_positions.clear();
  game->revealed_letters.clear();
  // Copied into the game, so settings saved during a game change the limit only from the next
  // start.
  game->max_guesses = settings->max_guesses;
  game->status = InProgress{};
  game->game_number += 1;
  logger()->info("Started Wordle game #{} with word: {}", game->game_number, game->target_word);
  return snapshot(*game);
}

core::Result<WordleState> submit_wordle_guess(std::string word, std::string user_name, SharedState& wordle) {
  // Held from the status check to the returned copy: of two guesses arriving together, the second
  // sees the first one stored and may find the game already over.
  auto game = wordle.WORDLE_STATE.lock();
  if (!std::holds_alternative<InProgress>(game->status)) return core::fail("No game in progress");
  std::string upper = upper_case(word);
  if (auto refused = refusal(word, upper)) return core::fail(std::move(*refused));

  auto feedback = calculate_feedback(upper, game->target_word);
  // Worked out before the feedback is moved into the stored guess.
  const bool won = allCorrect(feedback);
  game->guesses.push_back(WordleGuess{std::move(upper), std::move(feedback), user_name});
  // The win is tested before the limit: with a limit of 6, a correct sixth guess wins and a wrong
  // one loses. Refused guesses were never stored, so they use up no try.
  if (won) {
    game->status = Won{user_name};
    logger()->info("Wordle game #{} won by {}!", game->game_number, user_name);
  } else if (game->guesses.size() >= game->max_guesses) {
    game->status = Lost{};
    logger()->info("Wordle game #{} lost. Word was: {}", game->game_number, game->target_word);
  }
  return snapshot(*game);
}

core::Result<WordleState> reveal_wordle_letter(std::string user_name, SharedState& wordle) {
  // This lock is released at the end of the statement, so it is not held while the game's lock is
  // taken.
  const bool enabled = wordle.WORDLE_SETTINGS.lock()->reveal_letter_enabled;
  if (!enabled) return core::fail("Reveal letter is not enabled");

  auto game = wordle.WORDLE_STATE.lock();
  if (!std::holds_alternative<InProgress>(game->status)) return core::fail("Game is not in progress");
  // Positions still worth revealing, counted from 0. With the target CRANE, the guess CRIMP and
  // position 4 already revealed, positions 0 and 1 are known from the guess, which leaves 2 and 3.
  std::vector<std::uint64_t> candidates;
  for (std::uint64_t p = 0; p < game->target_word.size(); ++p) {
    const bool revealed = std::find(game->revealed_positions.begin(), game->revealed_positions.end(), p) !=
                          game->revealed_positions.end();
    const bool guessed = std::any_of(game->guesses.begin(), game->guesses.end(), [p](const WordleGuess& g) {
      return p < g.feedback.size() && g.feedback[p] == LetterFeedback::Correct;
    });
    if (!revealed && !guessed) candidates.push_back(p);
  }
  if (candidates.empty()) return core::fail("All letters have already been revealed or correctly guessed");

  const std::uint64_t position = candidates[draw(candidates.size())];
  std::string letter(1, game->target_word[position]);
  game->revealed_positions.push_back(position);
  game->revealed_letters.push_back(RevealedLetter{position, letter});
  // Positions are stored from 0 but logged from 1.
  logger()->info("[Wordle] {} redeemed reveal letter - revealed position {} ('{}')", user_name, position + 1, letter);
  return *game;
}

WordleState end_wordle_game(SharedState& wordle) {
  auto game = wordle.WORDLE_STATE.lock();
  // Only the status changes; the guesses and revealed letters remain until the next start clears
  // them.
  game->status = NotStarted{};
  logger()->info("Wordle game ended");
  return *game;
}

WordleState get_wordle_state(SharedState& wordle) { return snapshot(wordle.WORDLE_STATE.snapshot()); }

WordleSettings get_wordle_settings(SharedState& wordle) { return wordle.WORDLE_SETTINGS.snapshot(); }

void save_wordle_settings(WordleSettings settings, SharedState& wordle) {
  *wordle.WORDLE_SETTINGS.lock() = std::move(settings);
  logger()->info("Wordle settings saved");
}

// True means that the reward belongs to the word game, not that a letter was revealed: a reveal
// that fails, for instance with no game running, is logged and still claims the redemption.
bool claim_redemption(const std::string& reward_id, const std::string& user_name, SharedState& wordle,
                      std::string_view tag) {
  // One copy, so the switch and the reward id come from the same save. reveal_wordle_letter reads
  // the switch again for itself.
  const WordleSettings settings = get_wordle_settings(wordle);
  if (!settings.reveal_letter_enabled || settings.reveal_letter_reward_id != reward_id) return false;
  logger()->info("🟩 {} Processing Wordle Reveal Letter for: {}", tag, user_name);
  if (auto revealed = reveal_wordle_letter(user_name, wordle))
    logger()->info("🟩 {} Wordle reveal letter executed successfully", tag);
  else logger()->warn("{} Wordle reveal letter failed: {}", tag, revealed.error());
  return true;
}

std::optional<std::string> reveal_reward_id(SharedState& wordle) {
  const WordleSettings settings = get_wordle_settings(wordle);
  // With reveals switched off the id is withheld, in step with claim_redemption, which then claims
  // nothing.
  if (!settings.reveal_letter_enabled) return std::nullopt;
  return settings.reveal_letter_reward_id;
}

}  // namespace wordle
