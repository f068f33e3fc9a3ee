// The Whisper runtime on random-weight models with the real dimensions of tiny and base.en (made
// by tests/speech/make_model.py into the build tree on first use): the log-mel of 30 s, the
// encoder on one 30 s window, and the decoder per token (mean over 64 steps with a growing cache),
// each at one thread and at the machine's cores (at most 8). Beside each, in the same run and with
// the same threads, the bare OpenBLAS products of exactly the shapes that stage issues, summed;
// and a whole transcription of 5 s as dictation runs it.
// Prints the times and the ratio of each stage to its bare products. Target: the encoder within
// 1.5 times its bare products at both thread counts.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <cblas.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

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

std::shared_ptr<const speech::Model> loadModel(const Shape& shape, int threads) {
  const QString folder = QStringLiteral(SPEECH_BENCH_MODELS "/") + shape.name;
  if (!QFileInfo::exists(folder + "/model.safetensors")) {
    std::fprintf(stderr, "Making the %s model...\n", shape.name);
    const int status = QProcess::execute(QStringLiteral(SPEECH_PYTHON),
                                         QStringList{SPEECH_SCRIPT, "model", "--out", folder} + shape.arguments);
    if (status != 0) return nullptr;
  }
  auto model = speech::Model::load(folder, {threads});
  if (!model) std::fprintf(stderr, "%s\n", model.error().text.c_str());
  return model.value_or(nullptr);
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

void logMel(benchmark::State& state, const Shape& shape, int threads) {
  auto model = loadModel(shape, threads);
  if (!model) return state.SkipWithError("no model");
  speech::Session session(model);
  const auto samples = speechLikeSamples();
  for (auto _ : state) session.setWindow(samples);
}

void encoder(benchmark::State& state, const Shape& shape, int threads) {
  auto model = loadModel(shape, threads);
  if (!model) return state.SkipWithError("no model");
  speech::Session session(model);
  session.setWindow(speechLikeSamples());
  for (auto _ : state) session.encode();
}

void encoderProductsBare(benchmark::State& state, const Shape& shape, int threads) {
  auto model = loadModel(shape, threads);
  if (!model) return state.SkipWithError("no model");
  // The runtime keeps OpenBLAS to one thread and splits over its own pool; bare, OpenBLAS splits.
  openblas_set_num_threads(threads);
  const auto products = encoderProducts(model->config());
  std::vector<float> a, b, c;
  sizeFor(products, a, b, c);
  for (auto _ : state) runProducts(products, a, b, c);
}

// Per token: 64 steps after the prompt, the cache growing by one each step.
void decoder(benchmark::State& state, const Shape& shape, int threads) {
  auto model = loadModel(shape, threads);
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
  auto model = loadModel(shape, threads);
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
}

// A dictation's work on its 5 s: resampling from 48 kHz, the log-mel, the encoder and a decoder
// capped at 8 tokens (the dictation benchmark's utterance), as transcribe does it with a session
// of its own.
void transcribeFiveSeconds(benchmark::State& state, const Shape& shape, int threads) {
  auto model = loadModel(shape, threads);
  if (!model) return state.SkipWithError("no model");
  std::vector<float> samples(5 * 48000);
  const auto speech = speechLikeSamples();
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = speech[i / 3];
  for (auto _ : state) benchmark::DoNotOptimize(speech::transcribe(model, samples, 48000, {8}));
}

// Keeps each result's time so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) milliseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    std::printf("\nStage time over its bare OpenBLAS products (encoder target: at most 1.5)\n");
    for (const auto& [name, stage] : milliseconds_) {
      const auto split = name.find('/');
      const std::string kind = name.substr(0, split), rest = name.substr(split);
      if (kind != "encoder" && kind != "decoder_per_token") continue;
      auto bare = milliseconds_.find(kind + "_bare_products" + rest);
      if (bare == milliseconds_.end()) continue;
      std::printf("  %-40s %9.3f ms / %9.3f ms = %.2f\n", name.c_str(), stage, bare->second, stage / bare->second);
    }
  }

 private:
  std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const int cores = speech::defaultThreads();
  for (const Shape& shape : shapes()) {
    for (int threads : cores > 1 ? std::vector{1, cores} : std::vector{1}) {
      const std::string suffix = "/" + std::string(shape.name) + "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark(("log_mel_30s" + suffix).c_str(), logMel, shape, threads)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("transcribe_5s_8_tokens" + suffix).c_str(), transcribeFiveSeconds, shape, threads)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("encoder" + suffix).c_str(), encoder, shape, threads)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("encoder_bare_products" + suffix).c_str(), encoderProductsBare, shape, threads)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("decoder_per_token" + suffix).c_str(), decoder, shape, threads)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("decoder_per_token_bare_products" + suffix).c_str(), decoderProductsBare, shape,
                                   threads)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
