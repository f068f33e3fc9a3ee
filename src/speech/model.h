#pragma once
// A loaded Whisper model: read-only once built, shared by every session that transcribes with it
// (dictation and subtitles alike) as std::shared_ptr<const Model>. Nothing of it is ever written
// back to the model folder.
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

#include "core/result.h"
#include "speech/log_mel.h"
#include "speech/thread_pool.h"
#include "speech/vocabulary.h"
#include "speech/weights.h"

namespace speech {

// The machine's cores, at most 8.
int defaultThreads();

struct ModelOptions {
  // Threads of the runtime's pool, the caller of a run counted.
  int threads = defaultThreads();
};

struct SessionBuffers;

class Model {
 public:
  ~Model();

  static core::Result<std::shared_ptr<const Model>> load(const QString& folder, const ModelOptions& options = {});

  const ModelConfig& config() const { return weights_.config; }
  const Weights& weights() const { return weights_; }
  const Vocabulary& vocabulary() const { return *vocabulary_; }
  const LogMel& frontEnd() const { return frontEnd_; }
  ThreadPool& pool() const { return *pool_; }

  // Tokens no decoding step may choose: every timestamp, every special token but end of text,
  // and the non-speech symbols. The first step also may not choose the blank or end of text.
  const std::vector<int>& suppressed() const { return suppressed_; }
  const std::vector<int>& suppressedAtStart() const { return suppressedAtStart_; }

  // The buffers of an ended session, kept for the next one: a dictation or subtitle run then
  // neither allocates nor faults in its tens of megabytes again. One set is kept; null if none.
  std::unique_ptr<SessionBuffers> takeBuffers() const;
  void leaveBuffers(std::unique_ptr<SessionBuffers> buffers) const;

 private:
  Model(Weights weights, std::shared_ptr<const Vocabulary> vocabulary, int threads);

  Weights weights_;
  std::shared_ptr<const Vocabulary> vocabulary_;
  LogMel frontEnd_;
  std::unique_ptr<ThreadPool> pool_;
  std::vector<int> suppressed_;
  std::vector<int> suppressedAtStart_;
  mutable std::mutex buffersMutex_;
  mutable std::unique_ptr<SessionBuffers> idleBuffers_;
};

// Whisper's non-speech symbols, sorted: each listed symbol alone and after a space where it is
// one token, the musical signs always by their first token, and the first tokens of " -" and " '".
std::vector<int> nonSpeechTokens(const Vocabulary& vocabulary);

}  // namespace speech
