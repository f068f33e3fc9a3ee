/*
 * Checks the speech vocabulary for the English and the multilingual model size against reference
 * rank files and a reference script. Each Kind pairs a vocabulary size with its rank file and the
 * special ids expected for it, and vocabulary() builds the object under test from the size alone.
 * The tests then compare token bytes, special ids, encoding and decoding. The last test also
 * covers the replacement of invalid UTF-8 that decoding shows.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <nlohmann/json.hpp>

#include "speech/vocabulary.h"
#include "speech/weights.h"
#include "support.h"

namespace {

using speech_test::vocabularyFile;

// The ids are written out by hand rather than computed, so a shift in the rank count or in the
// special-token order shows up as a mismatch.
struct Kind {
  int vocabSize;
  const char* ranksFile;
  int endOfText, startOfTranscript, noTimestamps;
};
const Kind kEnglish{speech::kEnglishVocabSize, "gpt2.tiktoken", 50256, 50257, 50362};
const Kind kMultilingual{speech::kMultilingualVocabSize, "multilingual.tiktoken", 50257, 50258, 50363};

std::shared_ptr<const speech::Vocabulary> vocabulary(const Kind& kind) {
  auto v = speech::Vocabulary::forModel(kind.vocabSize);
  EXPECT_TRUE(v) << v.error();
  // A failed build is recorded by the EXPECT above and becomes a null pointer, so each caller must
  // ASSERT the pointer before using it.
  return v.value_or(nullptr);
}

TEST(Vocabulary, EmbeddedRanksAreTheReferenceFilesAndDecodeToTheirBytes) {
  for (const Kind& kind : {kEnglish, kMultilingual}) {
    SCOPED_TRACE(kind.ranksFile);
    const QByteArray reference = speech_test::readFile(vocabularyFile(kind.ranksFile));
    EXPECT_EQ(speech_test::readFile(speech::vocabularyResource(kind.vocabSize == kMultilingual.vocabSize)), reference);
    auto v = vocabulary(kind);
    ASSERT_TRUE(v);
    const auto lines = reference.trimmed().split('\n');
    // trimmed() drops a final newline, which split() would otherwise turn into one more, empty
    // line and put the count off by one.
    ASSERT_EQ(v->rankCount(), lines.size());
    for (int rank = 0; rank < v->rankCount(); ++rank) {
      // The line index is the rank; only the base64 column before the space is decoded, the number
      // after it is not read.
      const QByteArray bytes = QByteArray::fromBase64(lines[rank].split(' ')[0]);
      ASSERT_EQ(v->bytes(rank), std::string_view(bytes.constData(), bytes.size())) << rank;
    }
  }
}

TEST(Vocabulary, SpecialTokensFollowTheRanksInWhisperOrder) {
  for (const Kind& kind : {kEnglish, kMultilingual}) {
    SCOPED_TRACE(kind.ranksFile);
    auto v = vocabulary(kind);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->endOfText, kind.endOfText);
    EXPECT_EQ(v->startOfTranscript, kind.startOfTranscript);
    EXPECT_EQ(v->noTimestamps, kind.noTimestamps);
    EXPECT_EQ(v->size(), kind.vocabSize);
    // The languages sit between start of transcript and translate, English first.
    EXPECT_EQ(v->languageToken("en"), kind.startOfTranscript + 1);
    EXPECT_EQ(v->languageCode(kind.startOfTranscript + 1), "en");
    EXPECT_EQ(v->languageCode(v->translate - 1), "su");
    // There are 99 languages, so for English the first is 50258, translate is 50357, and
    // noTimestamps, five further on, is 50362 as in kEnglish.
    EXPECT_EQ(v->translate - v->firstLanguage, 99);
    EXPECT_EQ(v->languageToken("xx"), -1);
    EXPECT_EQ((std::vector{v->transcribe, v->startOfLm, v->startOfPrevious, v->noSpeech, v->noTimestamps}),
              (std::vector{v->translate + 1, v->translate + 2, v->translate + 3, v->translate + 4, v->translate + 5}));
    EXPECT_EQ(v->firstTimestamp, kind.noTimestamps + 1);
    // The end token has no bytes of its own, which is why decoding can leave it out of the text.
    EXPECT_TRUE(v->bytes(v->endOfText).empty());
  }
  // A size that is neither of the two known ones is refused instead of being given the nearest
  // layout.
  EXPECT_FALSE(speech::Vocabulary::forModel(51866));
}

TEST(Vocabulary, EncodesAsTheReferenceScriptAndDecodesBack) {
  const char* texts[] = {
      " And so my fellow Americans, ask not what your country can do for you, ask what you can do for your "
      "country.",
      "«Ça va?» 2024-06-01 — 100% (!) ♪♫ @#$%^&*~ <|x|>  \n\t naïve 東京 don't we'll   end",
  };
  for (const Kind& kind : {kEnglish, kMultilingual}) {
    auto v = vocabulary(kind);
    ASSERT_TRUE(v);
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(kind.ranksFile) + ": " + text);
      const auto reference = nlohmann::json::parse(speech_test::runScript(
          {"encode", "--ranks", vocabularyFile(kind.ranksFile), "--text", QString::fromUtf8(text)}));
      const auto tokens = v->encode(text);
      // The ids must match one by one; a round trip alone would also pass for a different split of
      // the same text.
      EXPECT_EQ(tokens, reference.get<std::vector<int>>());
      EXPECT_EQ(v->decode(tokens), text);
    }
  }
}

TEST(Vocabulary, DecodingReplacesInvalidUtf8AndLeavesSpecialsOut) {
  auto v = vocabulary(kEnglish);
  ASSERT_TRUE(v);
  // "é" is two bytes: the token of its first byte alone is no text.
  int lead = 0;
  while (lead < v->rankCount() && v->bytes(lead) != "\xc3") ++lead;
  // Guards the search above: without a hit, lead equals rankCount() and the decode below would
  // test some other token.
  ASSERT_LT(lead, v->rankCount());
  EXPECT_EQ(v->decode(std::vector{lead}), "\xef\xbf\xbd");
  const auto both = v->encode("é");
  // The specials are put on both sides of the text's tokens, so the result shows that they add
  // neither bytes nor replacement characters.
  std::vector<int> tokens{v->startOfTranscript, v->noTimestamps};
  tokens.insert(tokens.end(), both.begin(), both.end());
  tokens.push_back(v->endOfText);
  EXPECT_EQ(v->decode(tokens), "é");

  // Literals are split after some escapes because a hex escape swallows every hex digit that
  // follows: written together, \xff and b would be read as one escape.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xff"
       "b",
       "a\ufffd"
       "b"},
      {"\xe2\x82", "\ufffd"},  // a cut three-byte sequence is one fault
      {"\xf0\x9f\x98"
       "A",
       "\ufffd"
       "A"},
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},  // a surrogate is three
      {"\xc0\xaf", "\ufffd\ufffd"},            // an overlong form is two
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(speech::replaceInvalidUtf8(input), expected);
}

}  // namespace
