/*
 * Runs the speech models from samples to text and compares encoder output, tokens and language
 * with reference results stored beside each model. A session is used in a fixed order: fill its
 * mel, encode, then decode. Other tests call transcribe, which cuts long audio into windows and
 * returns one segment for each. The last two put the thread pool under load from two callers at
 * once and count what ran.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "speech/session.h"
#include "speech/transcribe.h"
#include "support.h"

namespace {

using speech_test::modelDir;

// What the reference script decoded for a model: each F16 model shares its F32 twin's reference.
struct Reference {
  // The samples, the spectrogram and the encoder output, each as one flat array.
  std::vector<float> input, mel, encoder;
  std::vector<int> tokens;
  // Stays -1 when the reference has no language, which must equal what decode reports in that
  // case.
  int language = -1;
  int maxNewTokens = 0;
};

Reference reference(const QString& model) {
  // QString::replace changes the string in place, so it works on a copy: "en-f16" leads to the
  // reference directory of "en-f32".
  const QDir dir(modelDir(QString(model).replace("-f16", "-f32")) + "/reference");
  Reference r{speech_test::readFloats(dir.filePath("input.f32")),
              speech_test::readFloats(dir.filePath("mel.f32")),
              speech_test::readFloats(dir.filePath("encoder.f32")),
              {},
              -1,
              0};
  const auto json = nlohmann::json::parse(speech_test::readFile(dir.filePath("tokens.json")).toStdString());
  r.tokens = json["tokens"].get<std::vector<int>>();
  if (!json["language"].is_null()) r.language = json["language"].get<int>();
  r.maxNewTokens = json["max_new_tokens"].get<int>();
  return r;
}

// A failed load records the error and returns null, so each test asserts the pointer before using
// it.
std::shared_ptr<const speech::Model> load(const QString& name, int threads = speech::defaultThreads()) {
  auto model = speech::Model::load(modelDir(name), {threads});
  EXPECT_TRUE(model) << model.error();
  return model.value_or(nullptr);
}

TEST(Transcription, EncoderAndTokensMatchTheReferenceForwardPass) {
  for (const char* name : {"en-f32", "en-f16", "multi-f32", "multi-f16"}) {
    // One thread and the default count must both meet the same reference.
    for (int threads : {1, speech::defaultThreads()}) {
      SCOPED_TRACE(std::string(name) + " on " + std::to_string(threads) + " threads");
      const auto model = load(name, threads);
      ASSERT_TRUE(model);
      const Reference ref = reference(name);
      speech::Session session(model);

      // The encoder alone, from the script's own mel.
      ASSERT_EQ(session.mel().size(), ref.mel.size());
      // Writing the mel directly bypasses setWindow, so a deviation found here comes from the
      // encoder and not from the spectrogram.
      std::copy(ref.mel.begin(), ref.mel.end(), session.mel().begin());
      session.encode();
      const auto encoded = session.encoderOutput();
      ASSERT_EQ(encoded.size(), ref.encoder.size());
      float worst = 0.0f;
      for (std::size_t i = 0; i < encoded.size(); ++i) worst = std::max(worst, std::abs(encoded[i] - ref.encoder[i]));
      // The same tolerance holds for the F16 models, although their reference was computed with
      // the F32 weights.
      EXPECT_LE(worst, 1e-4f);

      // The whole way from samples, twice on one session: nothing of the first run is left over.
      for (int run = 0; run < 2; ++run) {
        session.setWindow(ref.input);
        session.encode();
        const auto result = session.decode({ref.maxNewTokens});
        EXPECT_EQ(result.tokens, ref.tokens);
        EXPECT_EQ(result.language, ref.language);
      }
    }
  }
}

TEST(Transcription, NonSpeechSymbolsAreTheReferenceScriptsList) {
  for (auto [name, ranks] : {std::pair{"en-f32", "gpt2.tiktoken"}, {"multi-f32", "multilingual.tiktoken"}}) {
    SCOPED_TRACE(name);
    const auto model = load(name);
    ASSERT_TRUE(model);
    const auto expected =
        nlohmann::json::parse(speech_test::runScript({"nonspeech", "--ranks", speech_test::vocabularyFile(ranks)}));
    // The vectors are compared element by element, so the order of the tokens counts as well.
    EXPECT_EQ(speech::nonSpeechTokens(model->vocabulary()), expected.get<std::vector<int>>());
  }
}

TEST(Transcription, TwoSessionsOnTwoThreadsAtOnce) {
  const auto english = load("en-f32"), multilingual = load("multi-f32");
  ASSERT_TRUE(english && multilingual);
  const Reference en = reference("en-f32"), multi = reference("multi-f32");
  // Each thread transcribes twice, with the same model as the other thread and then with its own.
  std::vector<std::string> texts(4);
  // A thread writes only texts[slot] and texts[slot + 1], with slots 0 and 2, so no lock is
  // needed. A failed or split transcription leaves its text empty and shows up in the final
  // comparison.
  auto run = [&](int slot, const std::shared_ptr<const speech::Model>& second, const Reference& ref) {
    auto first = speech::transcribe(english, en.input, 16000, {en.maxNewTokens});
    auto other = speech::transcribe(second, ref.input, 16000, {ref.maxNewTokens});
    if (first && first->size() == 1) texts[slot] = first->front().text;
    if (other && other->size() == 1) texts[slot + 1] = other->front().text;
  };
  // std::thread copies its arguments; cref avoids copying the reference arrays, which outlive both
  // joins.
  std::thread a(run, 0, english, std::cref(en));
  std::thread b(run, 2, multilingual, std::cref(multi));
  a.join();
  b.join();
  const std::string englishText = english->vocabulary().decode(en.tokens);
  EXPECT_EQ(texts, (std::vector<std::string>{englishText, englishText, englishText,
                                             multilingual->vocabulary().decode(multi.tokens)}));
}

TEST(Transcription, ConsecutiveWindowsGiveSegmentsInOrder) {
  const auto model = load("en-f32");
  ASSERT_TRUE(model);
  const Reference ref = reference("en-f32");
  // 70 s: the reference sound at 0 s, silence, the reference sound again at 60 s. A window is
  // zero-padded to 30 s, so the first and last windows are the reference window itself.
  std::vector<float> samples(70 * 16000, 0.0f);
  std::copy(ref.input.begin(), ref.input.end(), samples.begin());
  // The second copy starts at sample 960000 of 1120000, so the reference sound may be at most 10 s
  // long.
  std::copy(ref.input.begin(), ref.input.end(), samples.begin() + 60 * 16000);
  auto segments = speech::transcribe(model, samples, 16000, {ref.maxNewTokens});
  ASSERT_TRUE(segments) << segments.error();
  // The windows start at 0, 30 and 60 s. The silent one still gives a segment, which keeps the
  // third in its place.
  ASSERT_EQ(segments->size(), 3u);
  const std::string expected = model->vocabulary().decode(ref.tokens);
  EXPECT_EQ((*segments)[0].text, expected);
  EXPECT_NE((*segments)[1].text, expected);
  EXPECT_EQ((*segments)[2].text, expected);
}

TEST(Transcription, NoSamplesGiveNoSegment) {
  const auto model = load("en-f32");
  ASSERT_TRUE(model);
  // The second rate differs from the model's 16 kHz, so empty input is tried with and without a
  // need to resample.
  for (std::uint32_t rate : {16000u, 44100u}) {
    auto segments = speech::transcribe(model, {}, rate);
    ASSERT_TRUE(segments) << segments.error();
    EXPECT_TRUE(segments->empty());
  }
}

TEST(ThreadPool, EveryIndexOnceWithCallersOnSeveralThreads) {
  speech::ThreadPool pool(4);
  std::vector<std::atomic<int>> hits(100000);
  // The two callers cover 0 to 49999 and 50000 to 99999. A skipped index leaves a count of 0 and a
  // repeated one gives 2, so the final check for exactly 1 catches both.
  auto cover = [&](std::size_t offset) {
    pool.parallelFor(50000, 1000, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++hits[offset + i];
    });
  };
  std::thread other(cover, 50000);
  cover(0);
  other.join();
  EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](const auto& h) { return h.load() == 1; }));
}

// A sequence of phases, two callers at once on one pool, round after round: every index of every
// phase runs once, and no chunk of a phase starts before the phases before it have finished, an
// empty phase and phases of one chunk among them.
TEST(ThreadPool, PhasesRunInOrderEachIndexOnce) {
  speech::ThreadPool pool(4);
  // Vectors, counters and checked are local to a caller, so the two callers share nothing but the
  // pool.
  auto run = [&](int* failures) {
    std::vector<int> first(10000), second(5000);
    std::atomic<int> firstHits{0}, secondHits{0};
    int checked = 0;
    const auto fill = [&](std::size_t begin, std::size_t end) {
      // In round 5 this writes 6, while a value left from the round before would be 5, so check
      // notices an index that was not filled.
      for (std::size_t i = begin; i < end; ++i) first[i] = checked + 1;
      firstHits += static_cast<int>(end - begin);
    };
    // Belongs to the phase of zero indices, so being called at all is a failure.
    const auto none = [&](std::size_t, std::size_t) { ++*failures; };
    const auto check = [&](std::size_t, std::size_t) {
      if (std::any_of(first.begin(), first.end(), [&](int v) { return v != checked + 1; })) ++*failures;
      // A plain int is enough because this phase has a single index and the pool finishes it
      // before the next phase reads the value.
      ++checked;
    };
    const auto follow = [&](std::size_t begin, std::size_t end) {
      // In round 5 check has raised checked to 6, so this gives 6 + 6 = 12, the 2 * checked that
      // last expects. Running before check would give 11. The largest index read is 2 * 4999 =
      // 9998, inside first.
      for (std::size_t i = begin; i < end; ++i) second[i] = first[2 * i] + checked;
      secondHits += static_cast<int>(end - begin);
    };
    const auto last = [&](std::size_t, std::size_t) {
      if (std::any_of(second.begin(), second.end(), [&](int v) { return v != 2 * checked; })) ++*failures;
    };
    const speech::ThreadPool::Phase phases[] = {
        {first.size(), 100, fill}, {0, 1, none}, {1, 1, check}, {second.size(), 50, follow}, {1, 1, last}};
    for (int round = 0; round < 200; ++round) {
      // Sets the starting value afresh, so a round in which check did not run once cannot shift
      // the expected values of later rounds.
      checked = round;
      firstHits = secondHits = 0;
      pool.parallelPhases(phases);
      // The counters are read as soon as parallelPhases returns, so it must not return before all
      // phases are done. The totals also catch an index that ran twice with the same value.
      if (firstHits != 10000 || secondHits != 5000) ++*failures;
    }
  };
  // Each caller has its own element, and both are read only after the join.
  int failures[2] = {};
  std::thread other(run, &failures[1]);
  run(&failures[0]);
  other.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
}

}  // namespace
