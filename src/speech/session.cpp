#include "speech/session.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>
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

// F32 forms of the weights of a stage of many rows. OpenBLAS multiplies many rows by F32 weights
// faster than any product that reads F16 as it goes, so a stage's F16 weights are widened into the
// session's scratch first, over the pool: once per window, a small part of the stage's work. F32
// weights are used as they are.
class Widener {
 public:
  Widener(ThreadPool& pool, std::vector<float>& scratch) : pool_(pool), scratch_(scratch) {}

  // The layer with F32 weights. A widened copy is made by the next run() and lasts until the one
  // after; the scratch is sized for the largest stage.
  Linear operator()(const Linear& layer) {
    if (!layer.half) return layer;
    const std::size_t size = cells(layer.out, layer.in);
    Linear wide = layer;
    wide.half = nullptr;
    wide.weight = scratch_.data() + used_;
    pending_.push_back({layer.half, used_, size});
    used_ += size;
    assert(used_ <= scratch_.size());
    return wide;
  }

  void run() {
    if (pending_.empty()) return;
    pool_.parallelFor(used_, std::size_t{1} << 16, [&](std::size_t begin, std::size_t end) {
      for (const Pending& p : pending_) {
        const std::size_t lo = std::max(begin, p.at), hi = std::min(end, p.at + p.size);
        if (lo < hi) kernels::widen(p.half + (lo - p.at), hi - lo, scratch_.data() + lo);
      }
    });
    pending_.clear();
    used_ = 0;
  }

 private:
  struct Pending {
    const std::uint16_t* half;
    std::size_t at, size;
  };
  ThreadPool& pool_;
  std::vector<float>& scratch_;
  std::vector<Pending> pending_;
  std::size_t used_ = 0;
};

// A layer of the decoder's step and where its outputs go, GELU applied to them where asked.
struct Product {
  const Linear& layer;
  float* y;
  bool gelu = false;
};

// Products of the same few rows x, split by their outputs: a decoder step reads each weight once,
// so the pieces are slices of the weights. Outputs [begin, end) of the products side by side.
void productSlice(const float* x, int rows, std::initializer_list<Product> products, std::size_t begin,
                  std::size_t end) {
  int offset = 0;
  for (const Product& p : products) {
    const int lo = std::max(static_cast<int>(begin) - offset, 0);
    const int hi = std::min(static_cast<int>(end) - offset, p.layer.out);
    offset += p.layer.out;
    if (lo >= hi) continue;
    kernels::linearColumns(x, rows, p.layer, lo, hi, p.y);
    if (p.gelu)
      for (int r = 0; r < rows; ++r) kernels::gelu(p.y + cells(r, p.layer.out) + lo, static_cast<std::size_t>(hi - lo));
  }
}

// Outputs a piece of such products takes: a chunk is claimed with one atomic, so pieces of about
// 16 k weights pay for themselves and spread even a d × d product over the threads.
std::size_t productGrain(int in) { return static_cast<std::size_t>(std::max(16, 16384 / in)); }

// What a thread worked out for the phase of a decoder step it is in, kept for its next piece of the
// same phase; keyed by a number no other step of any session has. At namespace scope: the pool's
// workers use it without ever running the step's own code, and a thread-local declared in a
// function is only made (and, at the thread's end, freed) by the threads that run its declaration.
struct PhaseLocal {
  std::uint64_t key = 0;
  std::vector<float> values;
};
thread_local PhaseLocal phaseLocal;

}  // namespace

SessionBuffers::SessionBuffers(const ModelConfig& c, bool halfWeights) {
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
  if (halfWeights) {
    // The stages encode and beginDecoding widen at once: the first convolution; the second with
    // the first layer's projections; a layer's output projection and feed-forward with the next
    // layer's projections; the cross-attention keys and values of every decoder layer.
    const std::size_t square = cells(d, d);
    wide.resize(std::max({cells(d, c.num_mel_bins * 3), 6 * square, 4 * square + 2 * cells(d, c.encoder_ffn_dim),
                          2 * static_cast<std::size_t>(c.decoder_layers) * square}));
  }
}

void SessionBuffers::sizeTokenRows(const ModelConfig& c, std::size_t rows) {
  for (auto* buffer : {&tokenStream, &tokenNormed, &tokenQuery, &tokenAttended}) buffer->resize(cells(rows, c.d_model));
  tokenHidden.resize(cells(rows, std::max(c.decoder_ffn_dim, c.d_model)));
  // One block of scores per head, so that the heads can be attended to at once.
  tokenScores.resize(cells(rows * c.decoder_attention_heads, std::max(kPositions, c.max_target_positions)));
}

Session::Session(std::shared_ptr<const Model> model) : model_(std::move(model)), b_(model_->takeBuffers()) {
  if (!b_) b_ = std::make_unique<SessionBuffers>(model_->config(), model_->weights().half);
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
  Widener wide(pool, b_->wide);

  // A layer's query, key and value projections, in F32.
  struct Projections {
    Linear query, key, value;
  };
  const auto projections = [&](std::size_t l) {
    if (l == w.encoder.size()) return Projections{};
    const Attention& a = w.encoder[l].attention;
    return Projections{wide(a.query), wide(a.key), wide(a.value)};
  };
  // Norm and projections of rows [begin, end) for encoder layer l, or the final norm after the last.
  const auto project = [&](std::size_t l, const Projections& p, std::size_t begin, std::size_t end) {
    const int rows = static_cast<int>(end - begin);
    const float* stream = b_->stream.data() + cells(begin, d);
    if (l == w.encoder.size()) {
      kernels::layerNorm(stream, rows, d, w.encoderNorm, b_->encoded.data() + cells(begin, d));
      return;
    }
    float* normed = b_->normed.data() + cells(begin, d);
    kernels::layerNorm(stream, rows, d, w.encoder[l].attentionNorm, normed);
    kernels::linear(normed, rows, p.query, b_->query.data() + cells(begin, d));
    kernels::linear(normed, rows, p.key, b_->key.data() + cells(begin, d));
    kernels::linear(normed, rows, p.value, b_->value.data() + cells(begin, d));
  };

  // Two GELU convolutions: the mel (bands × frames) to frames × d, then to half the frames, with
  // the positions added. Each piece of the second goes on to the first layer's projections.
  const float* mel = b_->mel.data();
  float* first = b_->hidden.data();
  const Linear conv1 = wide(w.conv1);
  wide.run();
  pool.parallelFor(kWindowFrames, rowGrain(pool, kWindowFrames), [&](std::size_t begin, std::size_t end) {
    im2col(
        begin, end, kWindowFrames, c.num_mel_bins, 1,
        [mel](int frame, int band) { return mel[static_cast<std::size_t>(band) * kWindowFrames + frame]; },
        b_->columns.data());
    kernels::linear(b_->columns.data() + begin * conv1.in, static_cast<int>(end - begin), conv1,
                    first + cells(begin, d));
    kernels::gelu(first + cells(begin, d), cells(end - begin, d));
  });
  const Linear conv2 = wide(w.conv2);
  Projections next = projections(0);
  wide.run();
  pool.parallelFor(kPositions, rowGrain(pool, kPositions), [&](std::size_t begin, std::size_t end) {
    im2col(
        begin, end, kWindowFrames, d, 2,
        [first, d](int frame, int channel) { return first[cells(frame, d) + channel]; }, b_->columns.data());
    float* stream = b_->stream.data() + cells(begin, d);
    kernels::linear(b_->columns.data() + begin * conv2.in, static_cast<int>(end - begin), conv2, stream);
    kernels::gelu(stream, cells(end - begin, d));
    kernels::addRows(stream, w.encoderPositions, begin, end - begin);
    project(0, next, begin, end);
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
    const Linear out = wide(layer.attention.out), fc1 = wide(layer.fc1), fc2 = wide(layer.fc2);
    next = projections(l + 1);
    wide.run();
    pool.parallelFor(kPositions, rowGrain(pool, kPositions), [&](std::size_t begin, std::size_t end) {
      const int rows = static_cast<int>(end - begin);
      float* stream = b_->stream.data() + cells(begin, d);
      float* normed = b_->normed.data() + cells(begin, d);
      kernels::linear(b_->attended.data() + cells(begin, d), rows, out, normed);
      kernels::add(stream, normed, cells(rows, d));
      feedForward(stream, rows, layer.ffnNorm, fc1, fc2, normed, b_->hidden.data() + cells(begin, fc1.out));
      project(l + 1, next, begin, end);
    });
  }
}

void Session::beginDecoding() {
  const Weights& w = model_->weights();
  const int d = w.config.d_model;
  ThreadPool& pool = model_->pool();
  Widener wide(pool, b_->wide);
  std::vector<std::pair<Linear, Linear>> projections;
  for (const DecoderLayer& layer : w.decoder)
    projections.emplace_back(wide(layer.crossAttention.key), wide(layer.crossAttention.value));
  wide.run();
  pool.parallelFor(kPositions, rowGrain(pool, kPositions), [&](std::size_t begin, std::size_t end) {
    const float* encoded = b_->encoded.data() + cells(begin, d);
    const int rows = static_cast<int>(end - begin);
    for (std::size_t layer = 0; layer < w.decoder.size(); ++layer) {
      kernels::linear(encoded, rows, projections[layer].first, b_->crossKeys[layer].data() + cells(begin, d));
      kernels::linear(encoded, rows, projections[layer].second, b_->crossValues[layer].data() + cells(begin, d));
    }
  });
  position_ = 0;
}

// Pieces of the heads of `rows` query rows (in b_->tokenQuery) that attention over `keyCount` keys
// takes: the heads go over the pool together where each has enough keys to be worth a piece of its
// own.
std::size_t Session::headGrain(int keyCount) const {
  const ModelConfig& c = model_->config();
  const int headWidth = c.d_model / c.decoder_attention_heads;
  return cells(keyCount, headWidth) >= 16384 ? 1 : static_cast<std::size_t>(c.decoder_attention_heads);
}

// Attention of heads [begin, end) of `rows` query rows over `keyCount` keys and values, into
// b_->tokenAttended. Causal rows see the keys up to their own position.
void Session::attendHeads(const float* keys, const float* values, int rows, int keyCount, bool causal,
                          int firstPosition, std::size_t begin, std::size_t end) {
  const ModelConfig& c = model_->config();
  const int d = c.d_model;
  const int headWidth = d / c.decoder_attention_heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  for (std::size_t h = begin; h < end; ++h) {
    const int offset = static_cast<int>(h) * headWidth;
    float* scores = b_->tokenScores.data() + cells(h * rows, keyCount);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, keyCount, headWidth, scale,
                b_->tokenQuery.data() + offset, d, keys + offset, d, 0.0f, scores, keyCount);
    for (int i = 0; i < rows; ++i) {
      float* row = scores + cells(i, keyCount);
      const int visible = causal ? firstPosition + i + 1 : keyCount;
      kernels::softmaxRows(row, 1, visible, 0);
      std::fill(row + visible, row + keyCount, 0.0f);
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, headWidth, keyCount, 1.0f, scores, keyCount,
                values + offset, d, 0.0f, b_->tokenAttended.data() + offset, d);
  }
}

// A step of one token: its query row over the keys of every head at once, each key and value row
// read once as a stream. The keys are split in parts of at least 128, two a thread; each part's
// softmax is taken over its own keys and the parts are then weighed together by their peaks.
int Session::attentionParts(int keyCount) const { return std::clamp(keyCount / 128, 1, 2 * model_->pool().threads()); }

void Session::attendParts(const float* keys, const float* values, int keyCount, std::size_t begin, std::size_t end) {
  const ModelConfig& c = model_->config();
  const int d = c.d_model;
  const int heads = c.decoder_attention_heads;
  const int headWidth = d / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  const int parts = attentionParts(keyCount);
  const std::size_t partCells = static_cast<std::size_t>(d) + 2 * static_cast<std::size_t>(heads);
  const auto bound = [&](int part) { return static_cast<int>(static_cast<long>(keyCount) * part / parts); };
  for (std::size_t part = begin; part < end; ++part) {
    float* partial = b_->attentionParts.data() + part * partCells;
    const int from = bound(static_cast<int>(part)), to = bound(static_cast<int>(part) + 1);
    kernels::attendPart(b_->tokenQuery.data(), keys, values, static_cast<std::size_t>(d), from, to, heads, headWidth,
                        scale, b_->tokenScores.data() + static_cast<std::size_t>(from) * heads, partial, partial + d,
                        partial + d + heads);
  }
}

// One token's attention over all `keyCount` keys as a single part, on the calling thread alone,
// into out: the same arithmetic as attendParts and combineParts over one part. `scratch` is
// resized to hold the scores and the part.
void Session::attendWhole(const float* keys, const float* values, int keyCount, std::vector<float>& scratch,
                          float* out) const {
  const ModelConfig& c = model_->config();
  const int d = c.d_model;
  const int heads = c.decoder_attention_heads;
  const int headWidth = d / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  const std::size_t partCells = static_cast<std::size_t>(d) + 2 * static_cast<std::size_t>(heads);
  scratch.resize(partCells + cells(keyCount, heads));
  float* partial = scratch.data();
  kernels::attendPart(b_->tokenQuery.data(), keys, values, static_cast<std::size_t>(d), 0, keyCount, heads, headWidth,
                      scale, partial + partCells, partial, partial + d, partial + d + heads);
  combineParts(partial, 1, out);
}

void Session::combineParts(int keyCount, float* out) const {
  combineParts(b_->attentionParts.data(), attentionParts(keyCount), out);
}

void Session::combineParts(const float* partials, int parts, float* out) const {
  const ModelConfig& c = model_->config();
  const int d = c.d_model;
  const int heads = c.decoder_attention_heads;
  const int headWidth = d / heads;
  const std::size_t partCells = static_cast<std::size_t>(d) + 2 * static_cast<std::size_t>(heads);
  for (int h = 0; h < heads; ++h) {
    float peak = -std::numeric_limits<float>::infinity();
    for (int part = 0; part < parts; ++part) peak = std::max(peak, partials[part * partCells + d + h]);
    float total = 0.0f;
    float* o = out + static_cast<std::size_t>(h) * headWidth;
    std::fill_n(o, headWidth, 0.0f);
    for (int part = 0; part < parts; ++part) {
      const float* partial = partials + part * partCells;
      const float weight = std::exp(partial[d + h] - peak);
      total += weight * partial[d + heads + h];
      for (int i = 0; i < headWidth; ++i) o[i] += weight * partial[h * headWidth + i];
    }
    for (int i = 0; i < headWidth; ++i) o[i] /= total;
  }
}

std::span<const float> Session::step(std::span<const int> tokens) {
  return step(tokens, 0, model_->config().vocab_size);
}

// The whole step is one sequence of phases over the pool, handed to the workers once: each layer's
// products split by their outputs, its attention by parts of the keys (one token) or by heads (a
// prompt). What lies between them needs no phase of its own: each piece of a product works out
// the norm of the residual stream, or the combination of the attention's parts, that it reads (once
// a thread and phase), and adds its own outputs into the stream.
std::span<const float> Session::step(std::span<const int> tokens, int firstLogit, int endLogit) {
  const Weights& w = model_->weights();
  const ModelConfig& c = w.config;
  const int d = c.d_model;
  const int rows = static_cast<int>(tokens.size());
  if (cells(rows, d) > b_->tokenStream.size()) b_->sizeTokenRows(c, tokens.size());
  float* stream = b_->tokenStream.data();
  float* out = b_->tokenNormed.data();  // a product's outputs before they join the stream
  float* query = b_->tokenQuery.data();
  float* hidden = b_->tokenHidden.data();

  for (int i = 0; i < rows; ++i) {
    float* row = stream + cells(i, d);
    const Linear& embedding = w.tokenEmbedding;
    if (embedding.half) kernels::widen(embedding.half + cells(tokens[i], d), static_cast<std::size_t>(d), row);
    else std::copy_n(embedding.weight + cells(tokens[i], d), d, row);
    kernels::addRows(row, w.decoderPositions, static_cast<std::size_t>(position_ + i), 1);
  }

  const int selfKeyCount = position_ + rows, crossKeyCount = kPositions;
  const bool one = rows == 1;
  const std::size_t partCells = static_cast<std::size_t>(d) + 2 * static_cast<std::size_t>(c.decoder_attention_heads);
  const int partsMost = std::max(attentionParts(selfKeyCount), attentionParts(crossKeyCount));
  if (one && b_->attentionParts.size() < partCells * partsMost) b_->attentionParts.resize(partCells * partsMost);

  static std::atomic<std::uint64_t> steps{0};
  const std::uint64_t step = steps.fetch_add(1, std::memory_order_relaxed) + 1;
  const auto once = [&](std::size_t phase, auto compute) -> const float* {
    const std::uint64_t key = (step << 12) | phase;
    PhaseLocal& local = phaseLocal;  // the running thread's own
    if (local.key != key) {
      local.values.resize(cells(rows, d));
      compute(local.values.data());
      local.key = key;
    }
    return local.values.data();
  };
  const auto norm = [&](std::size_t phase, const Norm& n) {
    return once(phase, [&](float* y) { kernels::layerNorm(stream, rows, d, n, y); });
  };
  const auto attended = [&](std::size_t phase, int keyCount) -> const float* {
    if (!one) return b_->tokenAttended.data();  // the prompt's heads write theirs in place
    return once(phase, [&](float* y) { combineParts(keyCount, y); });
  };
  // Over too few keys to be worth splitting, a token's self-attention takes no phase of its own:
  // each thread that takes a piece of the output projection works it out whole for itself, in
  // the time one thread of a split would have taken on it while the others waited.
  const bool selfWhole = one && attentionParts(selfKeyCount) == 1;
  const auto selfAttended = [&](std::size_t phase, std::size_t l) -> const float* {
    if (!selfWhole) return attended(phase, selfKeyCount);
    thread_local std::vector<float> scratch;
    return once(phase, [&](float* y) {
      attendWhole(b_->selfKeys[l].data(), b_->selfValues[l].data(), selfKeyCount, scratch, y);
    });
  };
  // The product's outputs [begin, end) added into the stream.
  const auto join = [&](std::size_t begin, std::size_t end) {
    for (int r = 0; r < rows; ++r) kernels::add(stream + cells(r, d) + begin, out + cells(r, d) + begin, end - begin);
  };

  enum class Stage { selfProjections, selfAttention, selfOut, crossQuery, crossAttention, crossOut, ffnIn, ffnOut };
  constexpr std::size_t kStages = 8;
  const auto run = [&](Stage stage, std::size_t l, std::size_t phase, std::size_t begin, std::size_t end) {
    const DecoderLayer& layer = w.decoder[l];
    switch (stage) {
      case Stage::selfProjections:
        return productSlice(norm(phase, layer.selfAttentionNorm), rows,
                            {{layer.selfAttention.query, query},
                             {layer.selfAttention.key, b_->selfKeys[l].data() + cells(position_, d)},
                             {layer.selfAttention.value, b_->selfValues[l].data() + cells(position_, d)}},
                            begin, end);
      case Stage::selfAttention:
        if (one) return attendParts(b_->selfKeys[l].data(), b_->selfValues[l].data(), selfKeyCount, begin, end);
        return attendHeads(b_->selfKeys[l].data(), b_->selfValues[l].data(), rows, selfKeyCount, true, position_, begin,
                           end);
      case Stage::selfOut:
        productSlice(selfAttended(phase, l), rows, {{layer.selfAttention.out, out}}, begin, end);
        return join(begin, end);
      case Stage::crossQuery:
        return productSlice(norm(phase, layer.crossAttentionNorm), rows, {{layer.crossAttention.query, query}}, begin,
                            end);
      case Stage::crossAttention:
        if (one) return attendParts(b_->crossKeys[l].data(), b_->crossValues[l].data(), crossKeyCount, begin, end);
        return attendHeads(b_->crossKeys[l].data(), b_->crossValues[l].data(), rows, crossKeyCount, false, 0, begin,
                           end);
      case Stage::crossOut:
        productSlice(attended(phase, crossKeyCount), rows, {{layer.crossAttention.out, out}}, begin, end);
        return join(begin, end);
      case Stage::ffnIn:
        return productSlice(norm(phase, layer.ffnNorm), rows, {{layer.fc1, hidden, true}}, begin, end);
      case Stage::ffnOut:
        productSlice(hidden, rows, {{layer.fc2, out}}, begin, end);
        return join(begin, end);
    }
  };
  // One callable per phase, each a stage of a layer.
  const auto piece = [&](Stage stage, std::size_t l, std::size_t phase) {
    return [&run, stage, l, phase](std::size_t begin, std::size_t end) { run(stage, l, phase, begin, end); };
  };
  std::vector<decltype(piece(Stage::selfOut, 0, 0))> pieces;
  pieces.reserve(w.decoder.size() * kStages);

  const std::size_t width = static_cast<std::size_t>(d), ffn = static_cast<std::size_t>(c.decoder_ffn_dim);
  const std::size_t heads = static_cast<std::size_t>(c.decoder_attention_heads);
  const auto attention = [&](int keyCount) -> std::pair<std::size_t, std::size_t> {
    if (one) return {static_cast<std::size_t>(attentionParts(keyCount)), 1};
    return {heads, headGrain(keyCount)};
  };
  const std::pair<std::size_t, std::size_t> shapes[kStages] = {
      {3 * width, productGrain(d)}, attention(selfKeyCount),
      {width, productGrain(d)},     {width, productGrain(d)},
      attention(crossKeyCount),     {width, productGrain(d)},
      {ffn, productGrain(d)},       {width, productGrain(c.decoder_ffn_dim)}};
  std::vector<ThreadPool::Phase> phases;
  phases.reserve(w.decoder.size() * kStages + 1);
  for (std::size_t l = 0; l < w.decoder.size(); ++l) {
    for (std::size_t s = 0; s < kStages; ++s) {
      if (selfWhole && static_cast<Stage>(s) == Stage::selfAttention) continue;
      pieces.push_back(piece(static_cast<Stage>(s), l, phases.size()));
      phases.push_back({shapes[s].first, shapes[s].second, pieces.back()});
    }
  }
  // Only the last row's logits are wanted: the next token follows it. The output projection is
  // the token embedding, the largest read of a step, so only the asked rows of it are read.
  const Linear output = w.tokenEmbedding.rows(firstLogit, endLogit - firstLogit);
  const std::size_t logitsPhase = phases.size();
  const auto logits = [&](std::size_t begin, std::size_t end) {
    const float* last =
        once(logitsPhase, [&](float* y) { kernels::layerNorm(stream + cells(rows - 1, d), 1, d, w.decoderNorm, y); });
    productSlice(last, 1, {{output, b_->logits.data() + firstLogit}}, begin, end);
  };
  phases.push_back({static_cast<std::size_t>(endLogit - firstLogit), productGrain(d), logits});
  model_->pool().parallelPhases(phases);
  position_ += rows;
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
