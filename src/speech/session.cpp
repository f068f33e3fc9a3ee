#include "speech/session.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "speech/kernels.h"

namespace speech {
namespace {

constexpr int kPositions = kWindowFrames / 2;  // after the stride-2 convolution
constexpr std::size_t kStartRows = 4;          // the longest prompt

std::size_t cells(std::size_t rows, int width) { return rows * static_cast<std::size_t>(width); }

// cols (outRows × channels·3) of a kernel-3, padding-1 convolution over `in`, where in(t, c) reads
// input frame t, channel c, and output row t looks at frames stride·t - 1 … stride·t + 1.
template <class Read>
void im2col(ThreadPool& pool, int outRows, int inFrames, int channels, int stride, Read in, float* cols) {
  pool.parallelFor(static_cast<std::size_t>(outRows), 64, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      float* row = cols + t * static_cast<std::size_t>(channels) * 3;
      for (int k = 0; k < 3; ++k) {
        const int frame = static_cast<int>(t) * stride + k - 1;
        const bool inside = frame >= 0 && frame < inFrames;
        for (int c = 0; c < channels; ++c) row[c * 3 + k] = inside ? in(frame, c) : 0.0f;
      }
    }
  });
}

// The pre-norm feed-forward block: stream += fc2(GELU(fc1(norm(stream)))).
void feedForward(ThreadPool& pool, float* stream, int rows, const Norm& norm, const Linear& fc1, const Linear& fc2,
                 float* normed, float* hidden) {
  kernels::layerNorm(pool, stream, rows, fc1.in, norm, normed);
  kernels::linear(normed, rows, fc1, hidden);
  kernels::gelu(pool, hidden, cells(rows, fc1.out));
  kernels::linear(hidden, rows, fc2, normed);
  kernels::add(pool, stream, normed, cells(rows, fc2.out));
}

}  // namespace

Session::Session(std::shared_ptr<const Model> model) : model_(std::move(model)) {
  const ModelConfig& c = model_->config();
  const int d = c.d_model;
  mel_.resize(cells(c.num_mel_bins, kWindowFrames));
  columns_.resize(std::max(cells(kWindowFrames, c.num_mel_bins * 3), cells(kPositions, d * 3)));
  for (auto* buffer : {&stream_, &normed_, &query_, &key_, &value_, &attended_, &encoded_})
    buffer->resize(cells(kPositions, d));
  scores_.resize(cells(kPositions, kPositions));
  hidden_.resize(std::max(cells(kPositions, c.encoder_ffn_dim), cells(kWindowFrames, d)));

  for (int layer = 0; layer < c.decoder_layers; ++layer) {
    crossKeys_.emplace_back(cells(kPositions, d));
    crossValues_.emplace_back(cells(kPositions, d));
    selfKeys_.emplace_back(cells(c.max_target_positions, d));
    selfValues_.emplace_back(cells(c.max_target_positions, d));
  }
  for (auto* buffer : {&tokenStream_, &tokenNormed_, &tokenQuery_, &tokenAttended_})
    buffer->resize(cells(kStartRows, d));
  tokenHidden_.resize(cells(kStartRows, std::max(c.decoder_ffn_dim, d)));
  tokenScores_.resize(cells(kStartRows, std::max(kPositions, c.max_target_positions)));
  logits_.resize(static_cast<std::size_t>(c.vocab_size));
}

void Session::setWindow(std::span<const float> samples) { model_->frontEnd().compute(samples, mel_, melWorkspace_); }

void Session::encode() {
  const Weights& w = model_->weights();
  const ModelConfig& c = w.config;
  ThreadPool& pool = model_->pool();
  const int d = c.d_model;
  const std::size_t size = cells(kPositions, d);

  // Two GELU convolutions: the mel (bands × frames) to frames × d, then to half the frames.
  const float* mel = mel_.data();
  im2col(pool, kWindowFrames, kWindowFrames, c.num_mel_bins, 1,
         [mel](int frame, int band) { return mel[static_cast<std::size_t>(band) * kWindowFrames + frame]; },
         columns_.data());
  kernels::linear(columns_.data(), kWindowFrames, w.conv1, hidden_.data());
  kernels::gelu(pool, hidden_.data(), cells(kWindowFrames, d));
  const float* first = hidden_.data();
  im2col(pool, kPositions, kWindowFrames, d, 2,
         [first, d](int frame, int channel) { return first[cells(frame, d) + channel]; }, columns_.data());
  kernels::linear(columns_.data(), kPositions, w.conv2, stream_.data());
  kernels::gelu(pool, stream_.data(), size);
  kernels::add(pool, stream_.data(), w.encoderPositions, size);

  const int heads = c.encoder_attention_heads;
  const int headWidth = d / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  for (const EncoderLayer& layer : w.encoder) {
    kernels::layerNorm(pool, stream_.data(), kPositions, d, layer.attentionNorm, normed_.data());
    kernels::linear(normed_.data(), kPositions, layer.attention.query, query_.data());
    kernels::linear(normed_.data(), kPositions, layer.attention.key, key_.data());
    kernels::linear(normed_.data(), kPositions, layer.attention.value, value_.data());
    for (int h = 0; h < heads; ++h) {
      const int offset = h * headWidth;
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, kPositions, kPositions, headWidth, scale,
                  query_.data() + offset, d, key_.data() + offset, d, 0.0f, scores_.data(), kPositions);
      kernels::softmaxRows(pool, scores_.data(), kPositions, kPositions, kPositions);
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, kPositions, headWidth, kPositions, 1.0f,
                  scores_.data(), kPositions, value_.data() + offset, d, 0.0f, attended_.data() + offset, d);
    }
    kernels::linear(attended_.data(), kPositions, layer.attention.out, normed_.data());
    kernels::add(pool, stream_.data(), normed_.data(), size);

    feedForward(pool, stream_.data(), kPositions, layer.ffnNorm, layer.fc1, layer.fc2, normed_.data(),
                hidden_.data());
  }
  kernels::layerNorm(pool, stream_.data(), kPositions, d, w.encoderNorm, encoded_.data());
}

void Session::beginDecoding() {
  const Weights& w = model_->weights();
  for (std::size_t layer = 0; layer < w.decoder.size(); ++layer) {
    kernels::linear(encoded_.data(), kPositions, w.decoder[layer].crossAttention.key, crossKeys_[layer].data());
    kernels::linear(encoded_.data(), kPositions, w.decoder[layer].crossAttention.value, crossValues_[layer].data());
  }
  position_ = 0;
}

// Attention of `rows` query rows (in tokenQuery_) over `keyCount` keys and values, head by head,
// into tokenAttended_. Causal rows see the keys up to their own position.
void Session::decoderAttention(const float* keys, const float* values, int rows, int keyCount, bool causal,
                               int firstPosition) {
  const ModelConfig& c = model_->config();
  ThreadPool& pool = model_->pool();
  const int d = c.d_model;
  const int headWidth = d / c.decoder_attention_heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  float* scores = tokenScores_.data();
  for (int h = 0; h < c.decoder_attention_heads; ++h) {
    const int offset = h * headWidth;
    if (rows == 1) {
      cblas_sgemv(CblasRowMajor, CblasNoTrans, keyCount, headWidth, scale, keys + offset, d,
                  tokenQuery_.data() + offset, 1, 0.0f, scores, 1);
    } else {
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, keyCount, headWidth, scale,
                  tokenQuery_.data() + offset, d, keys + offset, d, 0.0f, scores, keyCount);
    }
    for (int i = 0; i < rows; ++i) {
      float* row = scores + cells(i, keyCount);
      const int visible = causal ? firstPosition + i + 1 : keyCount;
      kernels::softmaxRows(pool, row, 1, visible, 0);
      std::fill(row + visible, row + keyCount, 0.0f);
    }
    if (rows == 1) {
      cblas_sgemv(CblasRowMajor, CblasTrans, keyCount, headWidth, 1.0f, values + offset, d, scores, 1, 0.0f,
                  tokenAttended_.data() + offset, 1);
    } else {
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, headWidth, keyCount, 1.0f, scores, keyCount,
                  values + offset, d, 0.0f, tokenAttended_.data() + offset, d);
    }
  }
}

std::span<const float> Session::step(std::span<const int> tokens) {
  const Weights& w = model_->weights();
  const ModelConfig& c = w.config;
  ThreadPool& pool = model_->pool();
  const int d = c.d_model;
  const int rows = static_cast<int>(tokens.size());
  if (cells(rows, d) > tokenStream_.size()) {
    for (auto* buffer : {&tokenStream_, &tokenNormed_, &tokenQuery_, &tokenAttended_}) buffer->resize(cells(rows, d));
    tokenHidden_.resize(cells(rows, std::max(c.decoder_ffn_dim, d)));
    tokenScores_.resize(cells(rows, std::max(kPositions, c.max_target_positions)));
  }
  const std::size_t size = cells(rows, d);

  for (int i = 0; i < rows; ++i) {
    const float* token = w.tokenEmbedding + cells(tokens[i], d);
    const float* position = w.decoderPositions + cells(position_ + i, d);
    float* out = tokenStream_.data() + cells(i, d);
    for (int j = 0; j < d; ++j) out[j] = token[j] + position[j];
  }

  for (std::size_t l = 0; l < w.decoder.size(); ++l) {
    const DecoderLayer& layer = w.decoder[l];
    float* selfKeys = selfKeys_[l].data();
    float* selfValues = selfValues_[l].data();
    kernels::layerNorm(pool, tokenStream_.data(), rows, d, layer.selfAttentionNorm, tokenNormed_.data());
    kernels::linear(tokenNormed_.data(), rows, layer.selfAttention.query, tokenQuery_.data());
    kernels::linear(tokenNormed_.data(), rows, layer.selfAttention.key, selfKeys + cells(position_, d));
    kernels::linear(tokenNormed_.data(), rows, layer.selfAttention.value, selfValues + cells(position_, d));
    decoderAttention(selfKeys, selfValues, rows, position_ + rows, true, position_);
    kernels::linear(tokenAttended_.data(), rows, layer.selfAttention.out, tokenNormed_.data());
    kernels::add(pool, tokenStream_.data(), tokenNormed_.data(), size);

    kernels::layerNorm(pool, tokenStream_.data(), rows, d, layer.crossAttentionNorm, tokenNormed_.data());
    kernels::linear(tokenNormed_.data(), rows, layer.crossAttention.query, tokenQuery_.data());
    decoderAttention(crossKeys_[l].data(), crossValues_[l].data(), rows, kPositions, false, 0);
    kernels::linear(tokenAttended_.data(), rows, layer.crossAttention.out, tokenNormed_.data());
    kernels::add(pool, tokenStream_.data(), tokenNormed_.data(), size);

    feedForward(pool, tokenStream_.data(), rows, layer.ffnNorm, layer.fc1, layer.fc2, tokenNormed_.data(),
                tokenHidden_.data());
  }
  position_ += rows;

  // Only the last row's logits are wanted: the next token follows it.
  float* last = tokenNormed_.data();
  kernels::layerNorm(pool, tokenStream_.data() + cells(rows - 1, d), 1, d, w.decoderNorm, last);
  cblas_sgemv(CblasRowMajor, CblasNoTrans, c.vocab_size, d, 1.0f, w.tokenEmbedding, d, last, 1, 0.0f,
              logits_.data(), 1);
  return logits_;
}

WindowResult Session::decode(const DecodeOptions& options) {
  const Vocabulary& v = model_->vocabulary();
  const int context = model_->config().max_target_positions;
  WindowResult result;
  beginDecoding();
  std::vector<int> prompt{v.startOfTranscript};
  if (v.multilingual()) {
    // No language is given: take the likeliest language token after start of transcript.
    const auto logits = step(prompt);
    const auto first = logits.begin() + v.firstLanguage;
    result.language =
        v.firstLanguage + static_cast<int>(std::max_element(first, first + whisperLanguages().size()) - first);
    prompt = {result.language, v.transcribe, v.noTimestamps};  // start of transcript is in the cache
  } else {
    prompt.push_back(v.noTimestamps);
  }
  std::span<const float> logits = step(prompt);

  const int limit = std::min(options.maxNewTokens, context - position_);
  constexpr float kBanned = -std::numeric_limits<float>::infinity();
  for (int i = 0; i < limit; ++i) {
    for (int token : model_->suppressed()) logits_[token] = kBanned;
    if (i == 0)
      for (int token : model_->suppressedAtStart()) logits_[token] = kBanned;
    const int next = static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
    if (next == v.endOfText) break;
    result.tokens.push_back(next);
    if (i + 1 < limit) logits = step(std::span<const int>(&next, 1));
  }
  return result;
}

}  // namespace speech
