// The Whisper runtime on random-weight models with the real dimensions of tiny and base.en, each
// with F32 and with F16 weights (made by tests/speech/runtime/make_model.py into the build tree on first
// use): the log-mel of 30 s, the encoder on one 30 s window, and the decoder per token (mean over
// 64 steps with a growing cache), each at one thread, at four and at the machine's cores (at most
// 8). Beside each, in the same run and with the same threads:
// - the encoder: the bare OpenBLAS products of exactly the shapes it issues, summed;
// - the decoder: the same bare products, and a bare streaming read of every byte one step reads
//   (the layers' weights and the token embedding where the model holds them, key/value caches of
//   the cache's sizes), split over a pool of the same threads;
// - a whole transcription of 5 s as dictation runs it.
// First, each model loaded in a process of its own: its resident growth across Model::load beside
// the weight file's size, and apart from it what a session's first window adds.
// Targets: resident growth at most 1.15 × the weight file; the decoder per token at most 1.25 ×
// its streaming read; the encoder within 1.5 × its bare products, and F16 weights not slower
// than F32 ones.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <cblas.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <span>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "speech/session.h"
#include "speech/transcribe.h"

namespace {

struct Shape {
  const char* name;
  QStringList arguments;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> list{
      {"tiny",
       {"--vocab", "multi", "--d-model", "384", "--encoder-layers", "4", "--decoder-layers", "4", "--heads", "6",
        "--ffn", "1536"}},
      {"base.en",
       {"--vocab", "en", "--d-model", "512", "--encoder-layers", "6", "--decoder-layers", "6", "--heads", "8", "--ffn",
        "2048"}},
  };
  return list;
}

const char* const kDtypes[] = {"f32", "f16"};

QString modelFolder(const Shape& shape, const char* dtype) {
  return QStringLiteral(SPEECH_BENCH_MODELS "/%1-%2").arg(shape.name, dtype);
}

bool makeModel(const Shape& shape, const char* dtype) {
  const QString folder = modelFolder(shape, dtype);
  if (QFileInfo::exists(folder + "/model.safetensors")) return true;
  std::fprintf(stderr, "Making the %s %s model...\n", shape.name, dtype);
  return QProcess::execute(QStringLiteral(SPEECH_PYTHON),
                           QStringList{SPEECH_SCRIPT, "model", "--out", folder, "--dtype", dtype} + shape.arguments) ==
         0;
}

// The last model asked for, kept while the next benchmark asks for the same one: loading is not
// what is measured.
std::shared_ptr<const speech::Model> loadModel(const Shape& shape, const char* dtype, int threads) {
  static QString lastKey;
  static std::shared_ptr<const speech::Model> last;
  const QString key = modelFolder(shape, dtype) + "/" + QString::number(threads);
  if (key == lastKey && last) return last;
  last.reset();
  if (!makeModel(shape, dtype)) return nullptr;
  auto model = speech::Model::load(modelFolder(shape, dtype), {threads});
  if (!model) std::fprintf(stderr, "%s\n", model.error().text.c_str());
  lastKey = key;
  last = model.value_or(nullptr);
  return last;
}

std::vector<float> speechLikeSamples() {
  std::vector<float> samples(speech::kWindowSamples);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / speech::kSampleRate;
    samples[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * (150 + 50 * std::sin(t)) * t) *
                                    (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t)));
  }
  return samples;
}

// The products a stage issues, run bare on buffers of their sizes.
struct Product {
  bool vector;  // matrix-vector, as the runtime issues products of one row
  CBLAS_TRANSPOSE transB;
  int m, n, k;
};

std::vector<Product> encoderProducts(const speech::ModelConfig& c) {
  const int t = speech::kWindowFrames / 2, d = c.d_model, hd = d / c.encoder_attention_heads;
  std::vector<Product> out{{false, CblasTrans, speech::kWindowFrames, d, c.num_mel_bins * 3},
                           {false, CblasTrans, t, d, d * 3}};
  for (int l = 0; l < c.encoder_layers; ++l) {
    for (int i = 0; i < 4; ++i) out.push_back({false, CblasTrans, t, d, d});
    for (int h = 0; h < c.encoder_attention_heads; ++h) {
      out.push_back({false, CblasTrans, t, t, hd});
      out.push_back({false, CblasNoTrans, t, hd, t});
    }
    out.push_back({false, CblasTrans, t, c.encoder_ffn_dim, d});
    out.push_back({false, CblasTrans, t, d, c.encoder_ffn_dim});
  }
  return out;
}

// One decoder step with `cached` tokens before it.
std::vector<Product> decoderProducts(const speech::ModelConfig& c, int cached) {
  const int d = c.d_model, hd = d / c.decoder_attention_heads, sources = speech::kWindowFrames / 2;
  std::vector<Product> out;
  for (int l = 0; l < c.decoder_layers; ++l) {
    for (int i = 0; i < 6; ++i) out.push_back({true, CblasNoTrans, d, d, 0});  // q k v out, cross q out
    for (int h = 0; h < c.decoder_attention_heads; ++h) {
      out.push_back({true, CblasNoTrans, cached + 1, hd, 0});
      out.push_back({true, CblasTrans, cached + 1, hd, 0});
      out.push_back({true, CblasNoTrans, sources, hd, 0});
      out.push_back({true, CblasTrans, sources, hd, 0});
    }
    out.push_back({true, CblasNoTrans, c.decoder_ffn_dim, d, 0});
    out.push_back({true, CblasNoTrans, d, c.decoder_ffn_dim, 0});
  }
  out.push_back({true, CblasNoTrans, c.vocab_size, d, 0});
  return out;
}

void runProducts(const std::vector<Product>& products, std::vector<float>& a, std::vector<float>& b,
                 std::vector<float>& c) {
  std::size_t matrix = 0;
  for (const Product& p : products) {
    if (p.vector) {
      // m × n matrix times a vector of n (or, transposed, of m). Each has a matrix of its own, as
      // each weight and cache of a decoder step is memory of its own.
      cblas_sgemv(CblasRowMajor, p.transB, p.m, p.n, 1.0f, a.data() + matrix, p.n, b.data(), 1, 0.0f, c.data(), 1);
      matrix += static_cast<std::size_t>(p.m) * p.n;
    } else {
      const int ldb = p.transB == CblasTrans ? p.k : p.n;
      cblas_sgemm(CblasRowMajor, CblasNoTrans, p.transB, p.m, p.n, p.k, 1.0f, a.data(), p.k, b.data(), ldb, 0.0f,
                  c.data(), p.n);
    }
  }
}

void sizeFor(const std::vector<Product>& products, std::vector<float>& a, std::vector<float>& b,
             std::vector<float>& c) {
  std::size_t sa = 0, sb = 0, sc = 0, matrices = 0;
  for (const Product& p : products) {
    const std::size_t m = p.m, n = p.n, k = p.k;
    if (p.vector) matrices += m * n;
    sa = std::max({sa, matrices, m * k});
    sb = std::max(sb, p.vector ? std::max(m, n) : k * n);
    sc = std::max(sc, p.vector ? std::max(m, n) : m * n);
  }
  a.assign(sa, 0.01f);
  b.assign(sb, 0.02f);
  c.assign(sc, 0.0f);
}

constexpr int kDecoderSteps = 64;

// The byte ranges one decoder step reads where the model holds them: each layer's products, norms
// and biases, and the token embedding (the bench's steps compute every logit).
std::vector<std::span<const std::byte>> stepWeights(const speech::Weights& w) {
  const int d = w.config.d_model;
  std::vector<std::span<const std::byte>> out;
  const auto floats = [&](const float* p, std::size_t n) {
    if (p) out.emplace_back(reinterpret_cast<const std::byte*>(p), n * sizeof(float));
  };
  const auto linear = [&](const speech::Linear& l) {
    const std::size_t n = static_cast<std::size_t>(l.out) * l.in;
    if (l.half) out.emplace_back(reinterpret_cast<const std::byte*>(l.half), n * 2);
    else floats(l.weight, n);
    floats(l.bias, static_cast<std::size_t>(l.out));
  };
  const auto norm = [&](const speech::Norm& n) {
    floats(n.weight, static_cast<std::size_t>(d));
    floats(n.bias, static_cast<std::size_t>(d));
  };
  for (const speech::DecoderLayer& layer : w.decoder) {
    norm(layer.selfAttentionNorm);
    for (const speech::Linear* l :
         {&layer.selfAttention.query, &layer.selfAttention.key, &layer.selfAttention.value, &layer.selfAttention.out})
      linear(*l);
    norm(layer.crossAttentionNorm);
    linear(layer.crossAttention.query);
    linear(layer.crossAttention.out);
    norm(layer.ffnNorm);
    linear(layer.fc1);
    linear(layer.fc2);
  }
  norm(w.decoderNorm);
  linear(w.tokenEmbedding);
  return out;
}

std::size_t totalBytes(const std::vector<std::span<const std::byte>>& ranges) {
  std::size_t total = 0;
  for (const auto& r : ranges) total += r.size();
  return total;
}

// Every byte of `ranges` read once, in pieces split over the pool, with the widest loads the
// processor has that the runtime's own kernels use.
#if defined(__x86_64__)
__attribute__((target("avx2"))) std::uint64_t readBytes(const std::byte* p, std::size_t n) {
  __m256i a = _mm256_setzero_si256(), b = a, c = a, e = a;
  std::size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
    c = _mm256_xor_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
    e = _mm256_xor_si256(e, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
  }
  std::uint64_t out = static_cast<std::uint64_t>(
      _mm256_extract_epi64(_mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, e)), 0));
  for (; i < n; ++i) out ^= std::to_integer<std::uint64_t>(p[i]);
  return out;
}
#else
std::uint64_t readBytes(const std::byte* p, std::size_t n) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < n; ++i) out ^= std::to_integer<std::uint64_t>(p[i]);
  return out;
}
#endif

std::uint64_t streamRead(speech::ThreadPool& pool, const std::vector<std::span<const std::byte>>& ranges) {
  constexpr std::size_t kBlock = 4096;
  std::vector<std::size_t> starts;  // each range's first block
  std::size_t blocks = 0;
  for (const auto& r : ranges) {
    starts.push_back(blocks);
    blocks += (r.size() + kBlock - 1) / kBlock;
  }
  std::atomic<std::uint64_t> sink{0};
  pool.parallelFor(blocks, 64, [&](std::size_t begin, std::size_t end) {
    std::uint64_t local = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::size_t first = starts[i], count = (ranges[i].size() + kBlock - 1) / kBlock;
      const std::size_t lo = std::max(begin, first), hi = std::min(end, first + count);
      if (lo >= hi) continue;
      const std::size_t from = (lo - first) * kBlock, to = std::min(ranges[i].size(), (hi - first) * kBlock);
      local ^= readBytes(ranges[i].data() + from, to - from);
    }
    sink.fetch_xor(local, std::memory_order_relaxed);
  });
  return sink.load();
}

// What one step of a model reads, in megabytes, by the floor's own count.
std::map<std::string, double>& stepMegabytes() {
  static std::map<std::string, double> list;
  return list;
}

void logMel(benchmark::State& state, const Shape& shape, int threads) {
  auto model = loadModel(shape, "f32", threads);
  if (!model) return state.SkipWithError("no model");
  speech::Session session(model);
  const auto samples = speechLikeSamples();
  for (auto _ : state) session.setWindow(samples);
}

void encoder(benchmark::State& state, const Shape& shape, const char* dtype, int threads) {
  auto model = loadModel(shape, dtype, threads);
  if (!model) return state.SkipWithError("no model");
  speech::Session session(model);
  session.setWindow(speechLikeSamples());
  for (auto _ : state) session.encode();
}

void encoderProductsBare(benchmark::State& state, const Shape& shape, int threads) {
  auto model = loadModel(shape, "f32", threads);
  if (!model) return state.SkipWithError("no model");
  // The runtime keeps OpenBLAS to one thread and splits over its own pool; bare, OpenBLAS splits.
  openblas_set_num_threads(threads);
  const auto products = encoderProducts(model->config());
  std::vector<float> a, b, c;
  sizeFor(products, a, b, c);
  for (auto _ : state) runProducts(products, a, b, c);
  openblas_set_num_threads(1);
}

// Per token: 64 steps after the prompt, the cache growing by one each step.
void decoder(benchmark::State& state, const Shape& shape, const char* dtype, int threads) {
  auto model = loadModel(shape, dtype, threads);
  if (!model) return state.SkipWithError("no model");
  speech::Session session(model);
  session.setWindow(speechLikeSamples());
  session.encode();
  const int prompt[] = {model->vocabulary().startOfTranscript, model->vocabulary().noTimestamps};
  for (auto _ : state) {
    session.beginDecoding();
    session.step(prompt);
    const auto start = std::chrono::steady_clock::now();
    int token = 220;
    for (int i = 0; i < kDecoderSteps; ++i) session.step(std::span<const int>(&token, 1));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           kDecoderSteps);
  }
}

void decoderProductsBare(benchmark::State& state, const Shape& shape, int threads) {
  auto model = loadModel(shape, "f32", threads);
  if (!model) return state.SkipWithError("no model");
  // The runtime keeps OpenBLAS to one thread and splits over its own pool; bare, OpenBLAS splits.
  openblas_set_num_threads(threads);
  std::vector<std::vector<Product>> steps;
  for (int i = 0; i < kDecoderSteps; ++i) steps.push_back(decoderProducts(model->config(), 2 + i));
  std::vector<float> a, b, c;
  sizeFor(steps.back(), a, b, c);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& products : steps) runProducts(products, a, b, c);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           kDecoderSteps);
  }
  openblas_set_num_threads(1);
}

// The same 64 steps as the decoder's, each a streaming read of what that step reads: the model's
// weights where it holds them (and the step's row of positions), the cross-attention keys and values of every layer, and the
// self-attention keys and values of the tokens so far (32-bit floats, as the session keeps them),
// on the model's own pool.
void decoderStreamFloor(benchmark::State& state, const Shape& shape, const char* dtype, int threads) {
  auto model = loadModel(shape, dtype, threads);
  if (!model) return state.SkipWithError("no model");
  const speech::ModelConfig& c = model->config();
  const std::size_t row = static_cast<std::size_t>(c.d_model) * sizeof(float);
  const auto weights = stepWeights(model->weights());
  const std::size_t layers = static_cast<std::size_t>(c.decoder_layers);
  std::vector<std::vector<std::byte>> cross(2 * layers, std::vector<std::byte>(speech::kWindowFrames / 2 * row));
  std::vector<std::vector<std::byte>> self(
      2 * layers, std::vector<std::byte>(static_cast<std::size_t>(c.max_target_positions) * row));
  for (auto* buffers : {&cross, &self})
    for (auto& b : *buffers) std::fill(b.begin(), b.end(), std::byte{1});
  std::vector<std::vector<std::span<const std::byte>>> steps;
  const speech::Linear& positions = model->weights().decoderPositions;
  const std::size_t positionRow = static_cast<std::size_t>(c.d_model) * (positions.half ? 2 : 4);
  for (int i = 0; i < kDecoderSteps; ++i) {
    auto ranges = weights;
    const auto* table = positions.half ? static_cast<const void*>(positions.half) : positions.weight;
    ranges.emplace_back(static_cast<const std::byte*>(table) + static_cast<std::size_t>(2 + i) * positionRow,
                        positionRow);
    for (const auto& b : cross) ranges.emplace_back(b.data(), b.size());
    for (const auto& b : self) ranges.emplace_back(b.data(), static_cast<std::size_t>(2 + i + 1) * row);
    steps.push_back(std::move(ranges));
  }
  double bytes = 0;
  for (const auto& ranges : steps) bytes += static_cast<double>(totalBytes(ranges));
  stepMegabytes()[std::string(shape.name) + "-" + dtype] = bytes / kDecoderSteps / 1e6;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& ranges : steps) benchmark::DoNotOptimize(streamRead(model->pool(), ranges));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           kDecoderSteps);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes / kDecoderSteps) * state.iterations());
}

// A dictation's work on its 5 s: resampling from 48 kHz, the log-mel, the encoder and a decoder
// capped at 8 tokens (the dictation benchmark's utterance), as transcribe does it with a session
// of its own.
void transcribeFiveSeconds(benchmark::State& state, const Shape& shape, const char* dtype, int threads) {
  auto model = loadModel(shape, dtype, threads);
  if (!model) return state.SkipWithError("no model");
  std::vector<float> samples(5 * 48000);
  const auto speech = speechLikeSamples();
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = speech[i / 3];
  for (auto _ : state) benchmark::DoNotOptimize(speech::transcribe(model, samples, 48000, {8}));
}

// A line of the process's status in bytes: "VmRSS" (its resident set), "RssAnon", "RssFile".
double statusBytes(const char* key = "VmRSS") {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QByteArray prefix = QByteArray(key) + ':';
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').front().toDouble() * 1024;
  return 0;
}
double residentBytes() { return statusBytes(); }

// Each model loaded in a child process, so that nothing an earlier load left in the heap hides
// this one's growth: the growth across Model::load, then what a session and its first window
// (encoder and eight tokens) add.
void printResidentGrowth() {
  std::printf("Resident growth across Model::load, before any session (target: at most 1.15 x the weight file)\n");
  for (const Shape& shape : shapes()) {
    for (const char* dtype : kDtypes) {
      if (!makeModel(shape, dtype)) continue;
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        const QString folder = modelFolder(shape, dtype);
        const double file = static_cast<double>(QFileInfo(folder + "/model.safetensors").size());
        const double before = residentBytes(), anonBefore = statusBytes("RssAnon");
        auto model = speech::Model::load(folder, {1});
        const double loaded = residentBytes(), anon = statusBytes("RssAnon") - anonBefore;
        if (!model) _exit(1);
        double session = 0;
        {
          speech::Session s(*model);
          s.setWindow(speechLikeSamples());
          s.encode();
          s.decode({8});
          session = residentBytes() - loaded;
        }
        std::printf(
            "  %-8s %s  file %7.1f MB  growth %7.1f MB = %.3f x the file, %.1f MB of it anonymous   (apart:"
            " a session's first window +%.1f MB)\n",
            shape.name, dtype, file / 1e6, (loaded - before) / 1e6, (loaded - before) / file, anon / 1e6,
            session / 1e6);
        std::fflush(stdout);
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
    }
  }
  std::printf("\n");
}

// Keeps each result's time so the ratios can be printed after the run. With repetitions
// (--benchmark_repetitions, best with --benchmark_enable_random_interleaving, so that a decoder
// and its floor are measured turn about under the same load), a ratio is of the medians.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name != "median") continue;
        medians_.insert(name);
      } else if (medians_.contains(name)) {
        continue;
      }
      milliseconds_[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    std::printf("\nEncoder over its bare OpenBLAS products (target: at most 1.5), and F16 over F32 weights\n");
    for (const auto& [name, stage] : milliseconds_) {
      if (!name.starts_with("encoder/")) continue;
      const std::string rest = name.substr(name.find('/'));  // /model-dtype/threads:n
      const std::string model = rest.substr(1, rest.find('-') - 1), tail = rest.substr(rest.find("/threads"));
      auto bare = milliseconds_.find("encoder_bare_products/" + model + tail);
      if (bare != milliseconds_.end())
        std::printf("  %-36s %9.3f ms / %9.3f ms = %.2f\n", name.c_str(), stage, bare->second, stage / bare->second);
      if (rest.find("-f16") != std::string::npos) {
        auto f32 = milliseconds_.find("encoder/" + model + "-f32" + tail);
        if (f32 != milliseconds_.end())
          std::printf("  %-36s %9.3f ms over F32 %9.3f ms = %.2f\n", name.c_str(), stage, f32->second,
                      stage / f32->second);
      }
    }
    std::printf("\nDecoder per token over a streaming read of what a step reads (target: at most 1.25)\n");
    for (const auto& [name, stage] : milliseconds_) {
      if (!name.starts_with("decoder_per_token/")) continue;
      const std::string rest = name.substr(name.find('/'));
      auto floor = milliseconds_.find("decoder_stream_floor" + rest);
      if (floor == milliseconds_.end()) continue;
      const std::string model = rest.substr(1, rest.find("/threads") - 1);
      const double megabytes = stepMegabytes().contains(model) ? stepMegabytes().at(model) : 0;
      std::printf("  %-40s %7.3f ms / %7.3f ms = %.2f   (%.1f MB a step, floor %.1f GB/s)\n", name.c_str(), stage,
                  floor->second, stage / floor->second, megabytes, megabytes / floor->second);
    }
  }

 private:
  std::map<std::string, double> milliseconds_;
  std::set<std::string> medians_;  // the results whose time is a median of repetitions
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  printResidentGrowth();
  const int cores = speech::defaultThreads();
  std::vector<int> threadCounts{1};
  for (int n : {4, cores})
    if (n <= cores && n != threadCounts.back()) threadCounts.push_back(n);
  const auto ms = [](benchmark::internal::Benchmark* b) { return b->Unit(benchmark::kMillisecond); };
  for (const Shape& shape : shapes()) {
    for (int threads : threadCounts) {
      const std::string at = "/threads:" + std::to_string(threads);
      const std::string f32 = "/" + std::string(shape.name) + at;
      ms(benchmark::RegisterBenchmark(("log_mel_30s" + f32).c_str(), logMel, shape, threads));
      ms(benchmark::RegisterBenchmark(("encoder_bare_products" + f32).c_str(), encoderProductsBare, shape, threads));
      ms(benchmark::RegisterBenchmark(("decoder_per_token_bare_products" + f32).c_str(), decoderProductsBare, shape,
                                      threads))
          ->UseManualTime();
      for (const char* dtype : kDtypes) {
        const std::string suffix = "/" + std::string(shape.name) + "-" + dtype + at;
        ms(benchmark::RegisterBenchmark(("transcribe_5s_8_tokens" + suffix).c_str(), transcribeFiveSeconds, shape,
                                        dtype, threads));
        ms(benchmark::RegisterBenchmark(("encoder" + suffix).c_str(), encoder, shape, dtype, threads));
        ms(benchmark::RegisterBenchmark(("decoder_per_token" + suffix).c_str(), decoder, shape, dtype, threads))
            ->UseManualTime();
        ms(benchmark::RegisterBenchmark(("decoder_stream_floor" + suffix).c_str(), decoderStreamFloor, shape, dtype,
                                        threads))
            ->UseManualTime();
      }
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
