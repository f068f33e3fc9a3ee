#include "speech/session.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "speech/kernels.h"

namespace speech {
namespace {

constexpr int kPositions = kWindowFrames / 2;  // after the stride-2 convolution
constexpr std::size_t kStartRows = 4;          // the longest prompt
// Query rows of one head that one piece of the encoder's attention takes: their scores against
// every key stay in the core's own cache between the two products.
constexpr int kQueryBlock = 64;

std::size_t cells(std::size_t rows, int width) { return rows * static_cast<std::size_t>(width); }

// Rows per piece of the encoder's row-wise work: about two pieces per thread, each large enough
// that OpenBLAS's packing of the weights is a small part of its product.
std::size_t rowGrain(const ThreadPool& pool, int rows) {
  return std::max<std::size_t>(32, static_cast<std::size_t>(rows) / (2 * static_cast<std::size_t>(pool.threads())));
}

// Rows [begin, end) of cols (outRows × channels·3) of a kernel-3, padding-1 convolution over `in`,
// where in(t, c) reads input frame t, channel c, and output row t looks at frames
// stride·t - 1 … stride·t + 1.
template <class Read>
void im2col(std::size_t begin, std::size_t end, int inFrames, int channels, int stride, Read in, float* cols) {
  for (std::size_t t = begin; t < end; ++t) {
    float* row = cols + t * static_cast<std::size_t>(channels) * 3;
    for (int k = 0; k < 3; ++k) {
      const int frame = static_cast<int>(t) * stride + k - 1;
      const bool inside = frame >= 0 && frame < inFrames;
      for (int c = 0; c < channels; ++c) row[c * 3 + k] = inside ? in(frame, c) : 0.0f;
    }
  }
}

// The pre-norm feed-forward block over `rows` rows: stream += fc2(GELU(fc1(norm(stream)))).
void feedForward(float* stream, int rows, const Norm& norm, const Linear& fc1, const Linear& fc2, float* normed,
                 float* hidden) {
  kernels::layerNorm(stream, rows, fc1.in, norm, normed);
  kernels::linear(normed, rows, fc1, hidden);
  kernels::gelu(hidden, cells(rows, fc1.out));
  kernels::linear(hidden, rows, fc2, normed);
  kernels::add(stream, normed, cells(rows, fc2.out));
}

// A layer of the decoder's step and where its outputs go, GELU applied to them where asked.
struct Product {
  const Linear& layer;
  float* y;
  bool gelu = false;
};

// Products of the same few rows x, split over the pool by their outputs: a decoder step reads
// each weight once, so the pieces are slices of the weights, each large enough to pay for its
// hand-over.
void parallelProducts(ThreadPool& pool, const float* x, int rows, std::initializer_list<Product> products) {
  int total = 0;
  for (const Product& p : products) total += p.layer.out;
  const int in = products.begin()->layer.in;
  const std::size_t grain = std::max(16, 65536 / in);
  pool.parallelFor(static_cast<std::size_t>(total), grain, [&](std::size_t begin, std::size_t end) {
    int offset = 0;
    for (const Product& p : products) {
      const int lo = std::max(static_cast<int>(begin) - offset, 0);
      const int hi = std::min(static_cast<int>(end) - offset, p.layer.out);
      offset += p.layer.out;
      if (lo >= hi) continue;
      kernels::linearColumns(x, rows, p.layer, lo, hi, p.y);
      if (p.gelu)
        for (int r = 0; r < rows; ++r)
          kernels::gelu(p.y + cells(r, p.layer.out) + lo, static_cast<std::size_t>(hi - lo));
    }
  });
}

}  // namespace

SessionBuffers::SessionBuffers(const ModelConfig& c) {
  const int d = c.d_model;
  mel.resize(cells(c.num_mel_bins, kWindowFrames));
  columns.resize(std::max(cells(kWindowFrames, c.num_mel_bins * 3), cells(kPositions, d * 3)));
  for (auto* buffer : {&stream, &normed, &query, &key, &value, &attended, &encoded})
    buffer->resize(cells(kPositions, d));
  hidden.resize(std::max(cells(kPositions, c.encoder_ffn_dim), cells(kWindowFrames, d)));

  for (int layer = 0; layer < c.decoder_layers; ++layer) {
    crossKeys.emplace_back(cells(kPositions, d));
    crossValues.emplace_back(cells(kPositions, d));
    selfKeys.emplace_back(cells(c.max_target_positions, d));
    selfValues.emplace_back(cells(c.max_target_positions, d));
  }
  sizeTokenRows(c, kStartRows);
  logits.resize(static_cast<std::size_t>(c.vocab_size));
}

void SessionBuffers::sizeTokenRows(const ModelConfig& c, std::size_t rows) {
  for (auto* buffer : {&tokenStream, &tokenNormed, &tokenQuery, &tokenAttended}) buffer->resize(cells(rows, c.d_model));
  tokenHidden.resize(cells(rows, std::max(c.decoder_ffn_dim, c.d_model)));
  // One block of scores per head, so that the heads can be attended to at once.
  tokenScores.resize(cells(rows * c.decoder_attention_heads, std::max(kPositions, c.max_target_positions)));
}

Session::Session(std::shared_ptr<const Model> model) : model_(std::move(model)), b_(model_->takeBuffers()) {
  if (!b_) b_ = std::make_unique<SessionBuffers>(model_->config());
}

Session::~Session() { model_->leaveBuffers(std::move(b_)); }

void Session::setWindow(std::span<const float> samples) {
  model_->frontEnd().compute(samples, b_->mel, b_->melWorkspace, &model_->pool());
}

void Session::encode() {
  const Weights& w = model_->weights();
  const ModelConfig& c = w.config;
  ThreadPool& pool = model_->pool();
  const int d = c.d_model;

  // Norm and projections of rows [begin, end) for encoder layer l, or the final norm after the last.
  const auto project = [&](std::size_t l, std::size_t begin, std::size_t end) {
    const int rows = static_cast<int>(end - begin);
    const float* stream = b_->stream.data() + cells(begin, d);
    if (l == w.encoder.size()) {
      kernels::layerNorm(stream, rows, d, w.encoderNorm, b_->encoded.data() + cells(begin, d));
      return;
    }
    const EncoderLayer& layer = w.encoder[l];
    float* normed = b_->normed.data() + cells(begin, d);
    kernels::layerNorm(stream, rows, d, layer.attentionNorm, normed);
    kernels::linear(normed, rows, layer.attention.query, b_->query.data() + cells(begin, d));
    kernels::linear(normed, rows, layer.attention.key, b_->key.data() + cells(begin, d));
    kernels::linear(normed, rows, layer.attention.value, b_->value.data() + cells(begin, d));
  };

  // Two GELU convolutions: the mel (bands × frames) to frames × d, then to half the frames, with
  // the positions added. Each piece of the second goes on to the first layer's projections.
  const float* mel = b_->mel.data();
  float* first = b_->hidden.data();
  pool.parallelFor(kWindowFrames, rowGrain(pool, kWindowFrames), [&](std::size_t begin, std::size_t end) {
    im2col(
        begin, end, kWindowFrames, c.num_mel_bins, 1,
        [mel](int frame, int band) { return mel[static_cast<std::size_t>(band) * kWindowFrames + frame]; },
        b_->columns.data());
    kernels::linear(b_->columns.data() + begin * w.conv1.in, static_cast<int>(end - begin), w.conv1,
                    first + cells(begin, d));
    kernels::gelu(first + cells(begin, d), cells(end - begin, d));
  });
  pool.parallelFor(kPositions, rowGrain(pool, kPositions), [&](std::size_t begin, std::size_t end) {
    im2col(
        begin, end, kWindowFrames, d, 2,
        [first, d](int frame, int channel) { return first[cells(frame, d) + channel]; }, b_->columns.data());
    float* stream = b_->stream.data() + cells(begin, d);
    kernels::linear(b_->columns.data() + begin * w.conv2.in, static_cast<int>(end - begin), w.conv2, stream);
    kernels::gelu(stream, cells(end - begin, d));
    kernels::add(stream, w.encoderPositions + cells(begin, d), cells(end - begin, d));
    project(0, begin, end);
  });

  const int heads = c.encoder_attention_heads;
  const int headWidth = d / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  constexpr int kBlocks = (kPositions + kQueryBlock - 1) / kQueryBlock;
  for (std::size_t l = 0; l < w.encoder.size(); ++l) {
    const EncoderLayer& layer = w.encoder[l];
    // Attention by head and block of queries: the block's scores, their softmax, the values.
    pool.parallelFor(static_cast<std::size_t>(heads) * kBlocks, 1, [&](std::size_t begin, std::size_t end) {
      thread_local std::vector<float> scores;
      scores.resize(cells(kQueryBlock, kPositions));
      for (std::size_t item = begin; item < end; ++item) {
        const int offset = static_cast<int>(item / kBlocks) * headWidth;
        const int from = static_cast<int>(item % kBlocks) * kQueryBlock;
        const int rows = std::min(kQueryBlock, kPositions - from);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, kPositions, headWidth, scale,
                    b_->query.data() + cells(from, d) + offset, d, b_->key.data() + offset, d, 0.0f, scores.data(),
                    kPositions);
        kernels::softmaxRows(scores.data(), rows, kPositions, kPositions);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, headWidth, kPositions, 1.0f, scores.data(),
                    kPositions, b_->value.data() + offset, d, 0.0f, b_->attended.data() + cells(from, d) + offset, d);
      }
    });
    // The rest of the layer is row by row, and so is the next layer's start.
    pool.parallelFor(kPositions, rowGrain(pool, kPositions), [&](std::size_t begin, std::size_t end) {
      const int rows = static_cast<int>(end - begin);
      float* stream = b_->stream.data() + cells(begin, d);
      float* normed = b_->normed.data() + cells(begin, d);
      kernels::linear(b_->attended.data() + cells(begin, d), rows, layer.attention.out, normed);
      kernels::add(stream, normed, cells(rows, d));
      feedForward(stream, rows, layer.ffnNorm, layer.fc1, layer.fc2, normed,
                  b_->hidden.data() + cells(begin, layer.fc1.out));
      project(l + 1, begin, end);
    });
  }
}

void Session::beginDecoding() {
  const Weights& w = model_->weights();
  const int d = w.config.d_model;
  model_->pool().parallelFor(kPositions, rowGrain(model_->pool(), kPositions), [&](std::size_t begin, std::size_t end) {
    const float* encoded = b_->encoded.data() + cells(begin, d);
    const int rows = static_cast<int>(end - begin);
    for (std::size_t layer = 0; layer < w.decoder.size(); ++layer) {
      kernels::linear(encoded, rows, w.decoder[layer].crossAttention.key,
                      b_->crossKeys[layer].data() + cells(begin, d));
      kernels::linear(encoded, rows, w.decoder[layer].crossAttention.value,
                      b_->crossValues[layer].data() + cells(begin, d));
    }
  });
  position_ = 0;
}

// Attention of `rows` query rows (in b_->tokenQuery) over `keyCount` keys and values, head by head,
// into b_->tokenAttended. Causal rows see the keys up to their own position. The heads go over the
// pool together where each has enough keys to be worth a piece of its own.
void Session::decoderAttention(const float* keys, const float* values, int rows, int keyCount, bool causal,
                               int firstPosition) {
  const ModelConfig& c = model_->config();
  const int d = c.d_model;
  const int heads = c.decoder_attention_heads;
  const int headWidth = d / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  const std::size_t grain = cells(keyCount, headWidth) >= 16384 ? 1 : static_cast<std::size_t>(heads);
  model_->pool().parallelFor(static_cast<std::size_t>(heads), grain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t h = begin; h < end; ++h) {
      const int offset = static_cast<int>(h) * headWidth;
      float* scores = b_->tokenScores.data() + cells(h * rows, keyCount);
      if (rows == 1) {
        cblas_sgemv(CblasRowMajor, CblasNoTrans, keyCount, headWidth, scale, keys + offset, d,
                    b_->tokenQuery.data() + offset, 1, 0.0f, scores, 1);
      } else {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, keyCount, headWidth, scale,
                    b_->tokenQuery.data() + offset, d, keys + offset, d, 0.0f, scores, keyCount);
      }
      for (int i = 0; i < rows; ++i) {
        float* row = scores + cells(i, keyCount);
        const int visible = causal ? firstPosition + i + 1 : keyCount;
        kernels::softmaxRows(row, 1, visible, 0);
        std::fill(row + visible, row + keyCount, 0.0f);
      }
      if (rows == 1) {
        cblas_sgemv(CblasRowMajor, CblasTrans, keyCount, headWidth, 1.0f, values + offset, d, scores, 1, 0.0f,
                    b_->tokenAttended.data() + offset, 1);
      } else {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, headWidth, keyCount, 1.0f, scores, keyCount,
                    values + offset, d, 0.0f, b_->tokenAttended.data() + offset, d);
      }
    }
  });
}

std::span<const float> Session::step(std::span<const int> tokens) {
  return step(tokens, 0, model_->config().vocab_size);
}

std::span<const float> Session::step(std::span<const int> tokens, int firstLogit, int endLogit) {
  const Weights& w = model_->weights();
  const ModelConfig& c = w.config;
  ThreadPool& pool = model_->pool();
  const int d = c.d_model;
  const int rows = static_cast<int>(tokens.size());
  if (cells(rows, d) > b_->tokenStream.size()) b_->sizeTokenRows(c, tokens.size());
  const std::size_t size = cells(rows, d);

  for (int i = 0; i < rows; ++i) {
    const float* token = w.tokenEmbedding + cells(tokens[i], d);
    const float* position = w.decoderPositions + cells(position_ + i, d);
    float* out = b_->tokenStream.data() + cells(i, d);
    for (int j = 0; j < d; ++j) out[j] = token[j] + position[j];
  }

  for (std::size_t l = 0; l < w.decoder.size(); ++l) {
    const DecoderLayer& layer = w.decoder[l];
    float* selfKeys = b_->selfKeys[l].data();
    float* selfValues = b_->selfValues[l].data();
    kernels::layerNorm(b_->tokenStream.data(), rows, d, layer.selfAttentionNorm, b_->tokenNormed.data());
    parallelProducts(pool, b_->tokenNormed.data(), rows,
                     {{layer.selfAttention.query, b_->tokenQuery.data()},
                      {layer.selfAttention.key, selfKeys + cells(position_, d)},
                      {layer.selfAttention.value, selfValues + cells(position_, d)}});
    decoderAttention(selfKeys, selfValues, rows, position_ + rows, true, position_);
    parallelProducts(pool, b_->tokenAttended.data(), rows, {{layer.selfAttention.out, b_->tokenNormed.data()}});
    kernels::add(b_->tokenStream.data(), b_->tokenNormed.data(), size);

    kernels::layerNorm(b_->tokenStream.data(), rows, d, layer.crossAttentionNorm, b_->tokenNormed.data());
    parallelProducts(pool, b_->tokenNormed.data(), rows, {{layer.crossAttention.query, b_->tokenQuery.data()}});
    decoderAttention(b_->crossKeys[l].data(), b_->crossValues[l].data(), rows, kPositions, false, 0);
    parallelProducts(pool, b_->tokenAttended.data(), rows, {{layer.crossAttention.out, b_->tokenNormed.data()}});
    kernels::add(b_->tokenStream.data(), b_->tokenNormed.data(), size);

    kernels::layerNorm(b_->tokenStream.data(), rows, d, layer.ffnNorm, b_->tokenNormed.data());
    parallelProducts(pool, b_->tokenNormed.data(), rows, {{layer.fc1, b_->tokenHidden.data(), true}});
    parallelProducts(pool, b_->tokenHidden.data(), rows, {{layer.fc2, b_->tokenNormed.data()}});
    kernels::add(b_->tokenStream.data(), b_->tokenNormed.data(), size);
  }
  position_ += rows;

  // Only the last row's logits are wanted: the next token follows it. The output projection is
  // the token embedding, the largest read of a step, so only the asked rows of it are read.
  float* last = b_->tokenNormed.data();
  kernels::layerNorm(b_->tokenStream.data() + cells(rows - 1, d), 1, d, w.decoderNorm, last);
  const Linear output{w.tokenEmbedding + cells(firstLogit, d), nullptr, endLogit - firstLogit, d};
  parallelProducts(pool, last, 1, {{output, b_->logits.data() + firstLogit}});
  return std::span<const float>(b_->logits).subspan(firstLogit, endLogit - firstLogit);
}

WindowResult Session::decode(const DecodeOptions& options) {
  const Vocabulary& v = model_->vocabulary();
  const int context = model_->config().max_target_positions;
  WindowResult result;
  beginDecoding();
  std::vector<int> prompt{v.startOfTranscript};
  if (v.multilingual()) {
    // No language is given: take the likeliest language token after start of transcript, whose
    // logits are the only ones computed.
    const int languages = static_cast<int>(whisperLanguages().size());
    const auto logits = step(prompt, v.firstLanguage, v.firstLanguage + languages);
    result.language =
        v.firstLanguage + static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
    prompt = {result.language, v.transcribe, v.noTimestamps};  // start of transcript is in the cache
  } else {
    prompt.push_back(v.noTimestamps);
  }
  // Every token after end of text is suppressed at every step, so their logits, about a thirtieth
  // of the largest read of a step, are not computed.
  const int vocabulary = model_->config().vocab_size;
  const int scored = v.size() >= vocabulary ? v.endOfText + 1 : vocabulary;
  std::span<const float> logits = step(prompt, 0, scored);

  const int limit = std::min(options.maxNewTokens, context - position_);
  constexpr float kBanned = -std::numeric_limits<float>::infinity();
  for (int i = 0; i < limit; ++i) {
    for (int token : model_->suppressed()) b_->logits[token] = kBanned;
    if (i == 0)
      for (int token : model_->suppressedAtStart()) b_->logits[token] = kBanned;
    const int next = static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
    if (next == v.endOfText) break;
    result.tokens.push_back(next);
    if (i + 1 < limit) logits = step(std::span<const int>(&next, 1), 0, scored);
  }
  return result;
}

}  // namespace speech
