/*
 * Builds a model from its folder in dependency order: the weights come first, their config's
 * vocab_size picks the vocabulary, and the private constructor then derives the token lists that
 * decoding must avoid. Sessions share the result as const, yet still pass one idle set of buffers
 * between them through a slot guarded by a mutex.
 */
#include "speech/model.h"

#include <cblas.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>

#include "speech/session.h"

namespace speech {

// hardware_concurrency() may return 0 when the count is unknown; the lower bound turns that into
// one thread.
int defaultThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

std::vector<int> nonSpeechTokens(const Vocabulary& vocabulary) {
  static const char* const kSymbols[] = {"\"",  "#",  "(",  ")",   "*",   "+",   "/",   ":",  ";",   "<",  "=",  ">",
                                         "@",   "[",  "\\", "]",   "^",   "_",   "`",   "{",  "|",   "}",  "~",  "「",
                                         "」",  "『", "』", "<<",  ">>",  "<<<", ">>>", "--", "---", "-(", "-[", "('",
                                         "(\"", "((", "))", "(((", ")))", "[[",  "]]",  "{{", "}}",  "♪♪", "♪♪♪"};
  static const char* const kMusicalSigns[] = {"♩", "♪", "♫", "♬", "♭", "♮", "♯"};
  // The set drops ids reached by more than one spelling and hands them back in ascending order.
  std::set<int> out{vocabulary.encode(" -").front(), vocabulary.encode(" '").front()};
  // A symbol that splits into several tokens is skipped, since banning one piece would ban it in
  // other text too.
  for (const char* symbol : kSymbols)
    for (const auto& tokens : {vocabulary.encode(symbol), vocabulary.encode(std::string(" ") + symbol)})
      if (tokens.size() == 1) out.insert(tokens.front());
  for (const char* sign : kMusicalSigns)
    for (const auto& tokens : {vocabulary.encode(sign), vocabulary.encode(std::string(" ") + sign)})
      out.insert(tokens.front());
  return {out.begin(), out.end()};
}

// Members initialise in declaration order, so weights_ is already filled when frontEnd_ reads its
// band count; the moved-from parameter must not be used for that.
Model::Model(Weights weights, std::shared_ptr<const Vocabulary> vocabulary, int threads)
    : weights_(std::move(weights)),
      vocabulary_(std::move(vocabulary)),
      frontEnd_(weights_.config.num_mel_bins),
      pool_(std::make_unique<ThreadPool>(threads)) {
  const Vocabulary& v = *vocabulary_;
  suppressed_ = nonSpeechTokens(v);
  // Starts one past endOfText, leaving it selectable so that a later step can end the text.
  for (int token = v.endOfText + 1; token < v.size(); ++token) suppressed_.push_back(token);
  suppressedAtStart_ = {v.encode(" ").front(), v.endOfText};
}

// Defined where session.h is included: the header only declares SessionBuffers, and unique_ptr
// needs the full type to delete it.
Model::~Model() = default;

// Moving out leaves the slot null, so two sessions cannot receive the same set.
std::unique_ptr<SessionBuffers> Model::takeBuffers() const {
  std::lock_guard lock(buffersMutex_);
  return std::move(idleBuffers_);
}

// When the slot is already taken, the set passed in is freed with the parameter.
void Model::leaveBuffers(std::unique_ptr<SessionBuffers> buffers) const {
  std::lock_guard lock(buffersMutex_);
  if (!idleBuffers_) idleBuffers_ = std::move(buffers);
}

core::Result<std::shared_ptr<const Model>> Model::load(const QString& folder, const ModelOptions& options) {
  auto weights = loadWeights(folder);
  if (!weights) return core::fail(weights.error());
  auto vocabulary = Vocabulary::forModel(weights->config.vocab_size);
  if (!vocabulary) return core::fail(vocabulary.error());
  const int threads = std::max(1, options.threads);
  // Every split is the pool's: OpenBLAS runs each piece on the thread that asks for it, so its own
  // threads neither compete with the pool's nor wait on each other.
  openblas_set_num_threads(1);
  // make_shared cannot reach the private constructor, hence the plain new.
  return std::shared_ptr<const Model>(new Model(std::move(*weights), std::move(*vocabulary), threads));
}

}  // namespace speech
