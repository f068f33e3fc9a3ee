/*
 * Cuts the embedded texts into lines and builds from them, on first use, the target list, the set
 * of accepted guesses and the two filter lists. The collections and the filter work on lower-cased
 * text, while scoring upper-cases both words itself. A guess must therefore be lower-cased before
 * it is looked up in VALID_WORDS.
 */
#include "features/wordle/words.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <utility>

namespace wordle {
namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Calls fn with every non-empty line of the text; a "\r" before the line feed is not part of it,
// and a final line feed starts no further line.
template <class Fn>
void forEachLine(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const bool fed = end != std::string_view::npos;
    std::string_view line = text.substr(start, (fed ? end : text.size()) - start);
    // Only a fed line loses its "\r": "ab\r\ncd" gives "ab" and "cd", while a last line without a
    // line feed is passed on as it stands.
    if (fed && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) fn(line);
    if (!fed) break;
    start = end + 1;
  }
}

// A word-list line as the game compares it: trimmed, lower-cased.
std::string entry(std::string_view line) { return qtext(line).trimmed().toLower().toStdString(); }

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> out;
  forEachLine(text, [&](std::string_view line) { out.emplace_back(line); });
  return out;
}

// Entries are neither trimmed nor lower-cased here, so the files must hold them in lower case to
// match the lowered text. Skipping empty lines matters: an empty fragment would be found in every
// text.
struct Filter {
  std::vector<std::string> whole = linesOf(embedded::filter_whole_words);
  std::vector<std::string> fragments = linesOf(embedded::filter_fragments);
};

const Filter& filter() {
  static const Filter lists;
  return lists;
}

// Digits and symbols read as the letters they stand for. No replacement is itself in the table,
// so the order of replacing does not matter.
constexpr std::array<std::pair<char, char>, 11> kLookAlikes = {{{'0', 'o'},
                                                                {'1', 'i'},
                                                                {'3', 'e'},
                                                                {'4', 'a'},
                                                                {'5', 's'},
                                                                {'7', 't'},
                                                                {'8', 'b'},
                                                                {'@', 'a'},
                                                                {'$', 's'},
                                                                {'!', 'i'},
                                                                {'+', 't'}}};

}  // namespace

std::string upper_case(std::string_view text) { return qtext(text).toUpper().toStdString(); }
std::string lower_case(std::string_view text) { return qtext(text).toLower().toStdString(); }

std::vector<std::string> build_word_list(std::string_view text) {
  std::vector<std::string> out;
  forEachLine(text, [&](std::string_view line) {
    auto word = entry(line);
    // Counts UTF-8 bytes, which equal letters only for ASCII words.
    if (word.size() == 5) out.push_back(std::move(word));
  });
  return out;
}

std::unordered_set<std::string> build_valid_words(std::string_view text) {
  std::unordered_set<std::string> out;
  forEachLine(text, [&](std::string_view line) { out.insert(entry(line)); });
  return out;
}

const std::vector<std::string>& WORD_LIST() {
  static const std::vector<std::string> list = build_word_list(embedded::word_list);
  return list;
}

const std::unordered_set<std::string>& VALID_WORDS() {
  static const std::unordered_set<std::string> words = build_valid_words(embedded::word_list);
  return words;
}

std::vector<LetterFeedback> calculate_feedback(std::string_view guess, std::string_view target) {
  const auto g = qtext(guess).toUpper().toUcs4();
  const auto t = qtext(target).toUpper().toUcs4();
  std::vector<LetterFeedback> result(static_cast<std::size_t>(g.size()), LetterFeedback::Absent);
  std::vector<bool> used(static_cast<std::size_t>(t.size()), false);
  // Exact matches must all be marked before the second pass. For the guess LEVEL and the target
  // HOTEL, the last E and L are Correct and use up the target's only copies, so the first L and E
  // stay Absent.
  for (qsizetype j = 0; j < g.size() && j < t.size(); ++j) {
    if (g[j] == t[j]) {
      result[j] = LetterFeedback::Correct;
      used[j] = true;
    }
  }
  for (qsizetype i = 0; i < g.size(); ++i) {
    if (result[i] == LetterFeedback::Correct) continue;
    for (qsizetype k = 0; k < t.size(); ++k) {
      if (!used[k] && t[k] == g[i]) {
        result[i] = LetterFeedback::Present;
        // Each target letter can answer for one guess letter only: ALLOW against LATER makes A and
        // the first L Present, and the second L finds no unused copy.
        used[k] = true;
        break;
      }
    }
  }
  return result;
}

bool contains_profanity(std::string_view text) {
  const std::string lowered = lower_case(text);
  // The table's characters are ASCII, so replacing bytes of the UTF-8 text touches nothing else.
  std::string normalised = lowered;
  for (auto [from, to] : kLookAlikes) std::replace(normalised.begin(), normalised.end(), from, to);

  const Filter& lists = filter();
  // A whole word must equal the entire text, while a fragment may stand anywhere in it. The plain
  // lowered text is tried too, because an entry that itself holds a digit or symbol from the table
  // could never match the normalised one.
  for (const auto& word : lists.whole)
    if (lowered == word || normalised == word) return true;
  for (const auto& fragment : lists.fragments)
    if (normalised.find(fragment) != std::string::npos || lowered.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace wordle
