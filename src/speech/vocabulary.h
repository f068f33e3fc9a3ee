#pragma once
// Whisper's byte-level vocabulary: the byte-pair ranks embedded in the program, followed by the
// special tokens in Whisper's order (end of text, start of transcript, the languages, translate,
// transcribe, start of LM, start of previous, no speech, no timestamps, the timestamps).
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

namespace speech {

// The languages of the vocabulary's language tokens, in token order.
std::span<const std::string_view> whisperLanguages();

// The resource that holds the ranks of one vocabulary.
QString vocabularyResource(bool multilingual);

class Vocabulary {
 public:
  // The vocabulary of a model's vocab_size (51864 English, 51865 multilingual), read from the
  // embedded ranks once and shared while anything holds it.
  static core::Result<std::shared_ptr<const Vocabulary>> forModel(int vocabSize);

  Vocabulary(const Vocabulary&) = delete;
  Vocabulary& operator=(const Vocabulary&) = delete;
  ~Vocabulary();

  bool multilingual() const { return multilingual_; }
  int size() const { return noTimestamps + 1 + kTimestampCount; }  // equals the model's vocab_size
  int rankCount() const { return static_cast<int>(starts_.size()) - 1; }

  static constexpr int kTimestampCount = 1501;  // 0.00 s to 30.00 s in steps of 20 ms

  int endOfText = 0;
  int startOfTranscript = 0;
  int firstLanguage = 0;
  int translate = 0;
  int transcribe = 0;
  int startOfLm = 0;
  int startOfPrevious = 0;
  int noSpeech = 0;
  int noTimestamps = 0;
  int firstTimestamp = 0;

  bool isSpecial(int token) const { return token >= endOfText; }
  // The token of a language code ("en"), or -1.
  int languageToken(std::string_view code) const;
  // The code of a language token, or empty.
  std::string_view languageCode(int token) const;

  // The bytes of an ordinary token; empty for a special one.
  std::string_view bytes(int token) const;
  // The ordinary tokens' bytes joined, special tokens left out, invalid UTF-8 replaced by U+FFFD.
  std::string decode(std::span<const int> tokens) const;
  // Splits with the GPT-2 pre-tokenisation pattern and merges each piece by rank.
  std::vector<int> encode(std::string_view text) const;

 private:
  Vocabulary() = default;
  static core::Result<std::shared_ptr<const Vocabulary>> load(bool multilingual);
  std::vector<int> mergePiece(std::string_view piece) const;

  bool multilingual_ = false;
  std::string bytes_;                                // every rank's bytes, in rank order
  std::vector<std::uint32_t> starts_;                // rank r is bytes_[starts_[r], starts_[r + 1])
  std::unordered_map<std::string_view, int> ranks_;  // views into bytes_
  struct Pattern;
  std::unique_ptr<Pattern> pattern_;
  mutable std::mutex patternMutex_;  // one search at a time on the compiled pattern
};

// Text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view bytes);

}  // namespace speech
