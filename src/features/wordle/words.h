#pragma once
// The rules of the word game: the built-in word list and the two read-only collections made from
// it, the scoring of a guess letter by letter, and the filter that refuses offensive guesses. Plain
// computation on texts; the collections are built once, on first use, by whichever thread comes
// first (the others wait), and read without a lock afterwards.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "features/wordle/records.h"

namespace wordle {

// Text files compiled into the program (src/features/wordle/*.txt): one entry a line.
namespace embedded {
extern const std::string_view word_list;
// The word list's copyright and permission notice, which its licence asks to travel with every
// copy of the list.
extern const std::string_view word_list_notice;
extern const std::string_view filter_whole_words;
extern const std::string_view filter_fragments;
}  // namespace embedded

// The targets of a word list: its lines trimmed and lower-cased, those of exactly five bytes, in
// order and with repeats (a word listed twice is drawn twice as often). Line ends may be "\n" or
// "\r\n"; empty lines are skipped.
std::vector<std::string> build_word_list(std::string_view text);
// The accepted guesses of a word list: every non-empty line trimmed and lower-cased, of whatever
// length (a line of spaces only gives the empty text, which no guess equals).
std::unordered_set<std::string> build_valid_words(std::string_view text);

// The two collections of the built-in list.
const std::vector<std::string>& WORD_LIST();
const std::unordered_set<std::string>& VALID_WORDS();

// One entry per character of the upper-cased guess. Exact matches are served first; the remaining
// copies of a letter go to the guess's positions from left to right, as many as the target holds.
std::vector<LetterFeedback> calculate_feedback(std::string_view guess, std::string_view target);

// True when the text is one of the filter's whole words or contains one of its fragments, read as
// it is (lower-cased) or with look-alike digits and symbols read as letters ("h3ll0" as "hello").
bool contains_profanity(std::string_view text);

// Full Unicode case mapping of UTF-8 text.
std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);

}  // namespace wordle
