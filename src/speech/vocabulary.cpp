/*
 * Translates between text and token numbers. forModel picks one of two vocabularies by size and
 * has load read its ranks into one byte string, a table of offsets and a map of views into that
 * string, then number the special tokens behind them. encode repairs the text's UTF-8, splits it
 * with the compiled pattern and has mergePiece turn each piece into ranks; decode joins the
 * tokens' bytes and repairs the result. A loaded vocabulary is shared as const, and encode holds a
 * lock around its use of the pattern.
 */
#include "speech/vocabulary.h"

#include <QFile>

#include <oniguruma.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace speech {
namespace {

// The order is the numbering: a code's index is added to firstLanguage, so "de" at index 2 is
// 50259 + 2 = 50261 in the multilingual vocabulary. Adding or dropping an entry also shifts the
// tokens behind the languages and changes the sizes forModel accepts.
constexpr std::array<std::string_view, 99> kLanguages = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt",  "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro",  "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",  "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi",  "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};

// GPT-2's pre-tokenisation: contractions, letters, digits, other symbols, each with at most one
// leading space, then runs of white space (a run before a non-space leaves its last space to it).
constexpr std::string_view kSplitPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

constexpr int kEnglishRanks = 50256;
constexpr int kMultilingualRanks = 50257;

// Ranks, then end of text and start of transcript, the languages, the six task and marker
// tokens, and the timestamps.
constexpr int vocabSizeOf(int ranks) {
  // English gives 50256 + 2 + 99 + 6 + 1501 = 51864, multilingual one more. forModel tells the two
  // apart by this sum alone, so it has to agree with the numbering in load.
  return ranks + 2 + static_cast<int>(kLanguages.size()) + 6 + Vocabulary::kTimestampCount;
}

// The length of the UTF-8 sequence that starts at s[i], or 0 where none valid starts there; on 0,
// `bad` is the length of the maximal invalid prefix to replace by one U+FFFD.
std::size_t validSequence(std::string_view s, std::size_t i, std::size_t& bad) {
  // Unsigned, since a plain char may be signed and 0xe2 would then compare as negative.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  // The range of the second byte, narrowed below for four leads; later bytes take the full 0x80 to
  // 0xbf.
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // A second byte below 0xa0 after 0xe0 would be an overlong form; one above 0x9f after 0xed
    // would be a surrogate, U+D800 to U+DFFF.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    // The same limits for four bytes: no overlong forms after 0xf0, nothing above U+10FFFF after
    // 0xf4.
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    // ASCII bytes land here too, so the caller has to take them before asking.
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const bool inRange =
        i + k < s.size() && byte(i + k) >= (k == 1 ? low : 0x80) && byte(i + k) <= (k == 1 ? high : 0xbf);
    if (!inRange) {
      // The k bytes before the misfit go as one unit, and the misfit is looked at again as a
      // possible lead. For e2 82 41, k stops at 2: one U+FFFD replaces e2 82, and 41 stays as "A".
      bad = k;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string replaceInvalidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    std::size_t bad = 0;
    const std::size_t length = validSequence(bytes, i, bad);
    if (length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xef\xbf\xbd";
      // At least 1 after a failure, so the loop always moves on.
      i += bad;
    }
  }
  return out;
}

std::span<const std::string_view> whisperLanguages() { return kLanguages; }

QString vocabularyResource(bool multilingual) {
  return multilingual ? QStringLiteral(":/speech/multilingual.tiktoken") : QStringLiteral(":/speech/gpt2.tiktoken");
}

struct Vocabulary::Pattern {
  OnigRegex regex = nullptr;
  ~Pattern() {
    if (regex) onig_free(regex);
  }
};

// Defined here, where Pattern is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
Vocabulary::~Vocabulary() = default;

core::Result<std::shared_ptr<const Vocabulary>> Vocabulary::forModel(int vocabSize) {
  if (vocabSize != vocabSizeOf(kEnglishRanks) && vocabSize != vocabSizeOf(kMultilingualRanks))
    return core::fail(fmt::format("No vocabulary has {} tokens", vocabSize));
  const bool multilingual = vocabSize == vocabSizeOf(kMultilingualRanks);
  // Held through load, so two threads that ask for the same vocabulary at once read it once; the
  // second finds the first one's result.
  static std::mutex mutex;
  // Weak, so the cache keeps nothing alive: after the last holder lets go, the next call loads
  // again. Index 0 is English, 1 multilingual.
  static std::array<std::weak_ptr<const Vocabulary>, 2> cache;
  std::lock_guard lock(mutex);
  if (auto shared = cache[multilingual].lock()) return shared;
  auto loaded = load(multilingual);
  if (loaded) cache[multilingual] = *loaded;
  return loaded;
}

core::Result<std::shared_ptr<const Vocabulary>> Vocabulary::load(bool multilingual) {
  const QString resource = vocabularyResource(multilingual);
  auto damaged = [&](std::string fault) {
    return core::fail(fmt::format("The vocabulary {} is damaged: {}", resource.toStdString(), fault));
  };
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return damaged(file.errorString().toStdString());
  const QByteArray text = file.readAll();

  std::shared_ptr<Vocabulary> v(new Vocabulary());
  v->multilingual_ = multilingual;
  const int expectedRanks = multilingual ? kMultilingualRanks : kEnglishRanks;
  // Every token's bytes in one string: a vocabulary of fifty thousand short strings would cost
  // several times its bytes in allocations, and so would splitting the text into lines first.
  v->bytes_.reserve(static_cast<std::size_t>(text.size()));
  v->starts_.reserve(static_cast<std::size_t>(expectedRanks) + 1);
  // One entry more than there are ranks: rankCount() starts at 0, and bytes() can find the end of
  // the last token.
  v->starts_.push_back(0);
  const char* at = text.constData();
  const char* const end = at + text.size();
  while (at < end) {
    const char* eol = std::find(at, end, '\n');
    const std::string_view line(at, static_cast<std::size_t>(eol - at));
    at = eol == end ? end : eol + 1;
    if (line.empty()) continue;
    const std::size_t space = line.find(' ');
    // Stays -1 where from_chars finds no number or overflows. A line that ends right after its
    // space passes the next test that way, and the order check then refuses it.
    int rank = -1;
    if (space == std::string_view::npos ||
        std::from_chars(line.data() + space + 1, line.data() + line.size(), rank).ptr != line.data() + line.size())
      return damaged(fmt::format("line {} is not a token and its rank", v->rankCount() + 1));
    // Ranks must count up from 0 without gap or repeat, since a token's position in starts_ is its
    // rank.
    if (rank != v->rankCount()) return damaged(fmt::format("rank {} where {} was due", rank, v->rankCount()));
    const QByteArray token =
        QByteArray::fromBase64(QByteArray::fromRawData(line.data(), static_cast<qsizetype>(space)));
    v->bytes_.append(token.constData(), static_cast<std::size_t>(token.size()));
    v->starts_.push_back(static_cast<std::uint32_t>(v->bytes_.size()));
  }
  if (v->rankCount() != expectedRanks)
    return damaged(fmt::format("{} ranks, expected {}", v->rankCount(), expectedRanks));
  v->bytes_.shrink_to_fit();
  v->ranks_.reserve(static_cast<std::size_t>(v->rankCount()));
  // Filled only after shrink_to_fit, which may move the bytes: the keys are views into bytes_,
  // which must not change from here on.
  for (int rank = 0; rank < v->rankCount(); ++rank) v->ranks_.emplace(v->bytes(rank), rank);

  // The order of these lines is the numbering. With 50257 ranks endOfText is 50257, firstLanguage
  // 50259, translate 50358, noTimestamps 50363 and firstTimestamp 50364.
  int next = v->rankCount();
  v->endOfText = next++;
  v->startOfTranscript = next++;
  v->firstLanguage = next;
  next += static_cast<int>(kLanguages.size());
  v->translate = next++;
  v->transcribe = next++;
  v->startOfLm = next++;
  v->startOfPrevious = next++;
  v->noSpeech = next++;
  v->noTimestamps = next++;
  v->firstTimestamp = next;

  static std::once_flag onigReady;
  std::call_once(onigReady, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
  v->pattern_ = std::make_unique<Pattern>();
  OnigErrorInfo info;
  const auto* pattern = reinterpret_cast<const OnigUChar*>(kSplitPattern.data());
  const int status = onig_new(&v->pattern_->regex, pattern, pattern + kSplitPattern.size(), ONIG_OPTION_NONE,
                              ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
  if (status != ONIG_NORMAL) {
    OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(message, status, &info);
    return core::fail(fmt::format("The tokenizer pattern does not compile: {}", reinterpret_cast<char*>(message)));
  }
  return std::shared_ptr<const Vocabulary>(std::move(v));
}

int Vocabulary::languageToken(std::string_view code) const {
  auto it = std::find(kLanguages.begin(), kLanguages.end(), code);
  return it == kLanguages.end() ? -1 : firstLanguage + static_cast<int>(it - kLanguages.begin());
}

std::string_view Vocabulary::languageCode(int token) const {
  // Negative for a token before the languages, past the table for one behind them; both give an
  // empty code.
  const int index = token - firstLanguage;
  return index >= 0 && index < static_cast<int>(kLanguages.size()) ? kLanguages[index] : std::string_view();
}

std::string_view Vocabulary::bytes(int token) const {
  return token >= 0 && token < rankCount()
             ? std::string_view(bytes_).substr(starts_[token], starts_[token + 1] - starts_[token])
             : std::string_view();
}

std::string Vocabulary::decode(std::span<const int> tokens) const {
  std::string joined;
  for (int token : tokens) joined += bytes(token);
  // Repaired only once joined, because tokens can split a character: e2 82 in one and ac in the
  // next are invalid apart but valid together.
  return replaceInvalidUtf8(joined);
}

std::vector<int> Vocabulary::mergePiece(std::string_view piece) const {
  if (auto whole = ranks_.find(piece); whole != ranks_.end()) return {whole->second};
  // Byte-pair merging: start from single bytes and keep joining the adjacent pair whose joined
  // bytes have the lowest rank, until no joined pair is a token.
  constexpr int kNone = std::numeric_limits<int>::max();
  // Boundaries of the current parts: part i is [starts[i], starts[i + 1]), so four single bytes
  // begin as 0 1 2 3 4.
  std::vector<std::size_t> starts(piece.size() + 1);
  for (std::size_t i = 0; i <= piece.size(); ++i) starts[i] = i;
  auto pairRank = [&](std::size_t i) {
    // The last part has no right neighbour, and the final entry is only the end boundary.
    if (i + 2 >= starts.size()) return kNone;
    auto it = ranks_.find(piece.substr(starts[i], starts[i + 2] - starts[i]));
    return it == ranks_.end() ? kNone : it->second;
  };
  std::vector<int> ranks(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) ranks[i] = pairRank(i);
  while (starts.size() > 2) {
    // Of equal ranks min_element takes the first, so the leftmost pair is joined.
    const auto best = std::min_element(ranks.begin(), ranks.end() - 1);
    if (*best == kNone) break;
    const auto i = static_cast<std::size_t>(best - ranks.begin());
    // Dropping the boundary between parts i and i + 1 joins them: for i = 1, 0 1 2 3 4 becomes 0 1
    // 3 4. ranks loses the same entry to stay in step.
    starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    ranks.erase(ranks.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    // Only the pairs that begin or end with the new part have changed; the other ranks still hold.
    ranks[i] = pairRank(i);
    if (i > 0) ranks[i - 1] = pairRank(i - 1);
  }
  std::vector<int> out;
  // A part is a single byte or a join found in ranks_, so at() relies on the table holding every
  // single byte.
  for (std::size_t i = 0; i + 1 < starts.size(); ++i)
    out.push_back(ranks_.at(piece.substr(starts[i], starts[i + 1] - starts[i])));
  return out;
}

// The result holds ranks only: the written form of a special token is split and merged like other
// text.
std::vector<int> Vocabulary::encode(std::string_view input) const {
  // The pattern runs on valid UTF-8 only.
  const std::string text = replaceInvalidUtf8(input);
  const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = begin + text.size();
  std::vector<int> out;
  auto addPiece = [&](std::size_t from, std::size_t to) {
    if (to <= from) return;
    auto merged = mergePiece(std::string_view(text).substr(from, to - from));
    out.insert(out.end(), merged.begin(), merged.end());
  };
  std::lock_guard lock(patternMutex_);
  OnigRegion* region = onig_region_new();
  std::size_t at = 0;
  while (at < text.size()) {
    // begin stays the start of the text while the search position moves, so the offsets in region
    // count from the start. "a  b" with two spaces gives "a", " " and " b".
    const int found = onig_search(pattern_->regex, begin, end, begin + at, end, region, ONIG_OPTION_NONE);
    // No match and an error are both negative; an empty match would leave the position where it is
    // for ever. What remains is added after the loop.
    if (found < 0 || region->end[0] <= region->beg[0]) break;
    // Every character is matched by one branch, so nothing lies between two matches; if anything
    // did, it is still encoded rather than lost.
    addPiece(at, static_cast<std::size_t>(region->beg[0]));
    addPiece(static_cast<std::size_t>(region->beg[0]), static_cast<std::size_t>(region->end[0]));
    at = static_cast<std::size_t>(region->end[0]);
  }
  addPiece(at, text.size());
  onig_region_free(region, 1);
  return out;
}

}  // namespace speech
