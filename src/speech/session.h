#pragma once
// One run of a model: everything a window needs (mel, encoder activations, the decoder's self-
// and cross-attention key/value caches, scratch) allocated once and reused window after window.
// A session is used by one thread at a time; several sessions may share one model at once.
#include <memory>
#include <span>
#include <vector>

#include "speech/log_mel.h"
#include "speech/model.h"

namespace speech {

struct DecodeOptions {
  int maxNewTokens = 224;
};

struct WindowResult {
  std::vector<int> tokens;  // the text tokens, without the prompt and end of text
  int language = -1;        // the detected language token of a multilingual model
};

// Everything a window needs, sized for one model.
struct SessionBuffers {
  // halfWeights: the model's weight matrices are F16, which the encoder widens a stage at a time.
  SessionBuffers(const ModelConfig& c, bool halfWeights);
  void sizeTokenRows(const ModelConfig& c, std::size_t rows);

  LogMel::Workspace melWorkspace;
  std::vector<float> mel;
  // Encoder: columns for the convolutions, the residual stream, norm output, projections, the
  // FFN's hidden layer (and the first convolution's output).
  std::vector<float> columns, stream, normed, query, key, value, attended, hidden, encoded;
  // Decoder: per layer keys and values of the window and of the tokens so far.
  std::vector<std::vector<float>> crossKeys, crossValues, selfKeys, selfValues;
  std::vector<float> tokenStream, tokenNormed, tokenQuery, tokenAttended, tokenHidden, tokenScores, logits;
  // A one-token step's attention, part by part: each part's head outputs, peaks and sums.
  std::vector<float> attentionParts;
  // F32 copies of the F16 weights of one stage of many rows (empty for an F32 model).
  std::vector<float> wide;
};

class Session {
 public:
  // Takes the buffers an earlier session of the model left, or makes its own; leaves them to the
  // next one when it ends.
  explicit Session(std::shared_ptr<const Model> model);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Model& model() const { return *model_; }

  // The log-mel of one window of at most 30 s of 16 kHz samples.
  void setWindow(std::span<const float> samples);
  // The mel the encoder reads: bands × 3000, writable so a caller can give its own.
  std::span<float> mel() { return b_->mel; }

  // Runs the encoder over the mel.
  void encode();
  // 1500 × d_model, after the final norm.
  std::span<const float> encoderOutput() const { return b_->encoded; }

  // Greedy decoding of the encoded window: start of transcript (on a multilingual model the
  // detected language and transcribe), no timestamps, then one token at a time.
  WindowResult decode(const DecodeOptions& options);

  // The decoder's steps, for decoding and for benchmarks: begin computes the cross-attention keys
  // and values of the encoded window and empties the self-attention cache; step appends tokens at
  // the next positions and returns the logits after the last of them.
  void beginDecoding();
  std::span<const float> step(std::span<const int> tokens);
  // The same, computing only the logits of tokens [firstLogit, endLogit), which it returns.
  std::span<const float> step(std::span<const int> tokens, int firstLogit, int endLogit);

 private:
  std::size_t headGrain(int keyCount) const;
  void attendHeads(const float* keys, const float* values, int rows, int keyCount, bool causal, int firstPosition,
                   std::size_t begin, std::size_t end);
  int attentionParts(int keyCount) const;
  void attendParts(const float* keys, const float* values, int keyCount, std::size_t begin, std::size_t end);
  void combineParts(int keyCount, float* out) const;
  void combineParts(const float* partials, int parts, float* out) const;
  void attendWhole(const float* keys, const float* values, int keyCount, std::vector<float>& scratch, float* out) const;

  std::shared_ptr<const Model> model_;
  std::unique_ptr<SessionBuffers> b_;
  int position_ = 0;
};

}  // namespace speech
