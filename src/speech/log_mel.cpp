#include "speech/log_mel.h"

#include <cblas.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace speech {
namespace {

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerMutex() {
  static std::mutex mutex;
  return mutex;
}

template <class T>
struct FftwBuffer {
  explicit FftwBuffer(std::size_t count) : data(static_cast<T*>(fftwf_malloc(sizeof(T) * count))) {
    if (!data) throw std::bad_alloc();
  }
  ~FftwBuffer() { fftwf_free(data); }
  FftwBuffer(const FftwBuffer&) = delete;
  FftwBuffer& operator=(const FftwBuffer&) = delete;
  T* data;
};

// Slaney's mel scale: linear below 1 kHz, logarithmic above.
constexpr double kLinearStep = 200.0 / 3.0;
constexpr double kLogStartHz = 1000.0;
constexpr double kLogStartMel = kLogStartHz / kLinearStep;
const double kLogStep = std::log(6.4) / 27.0;

double hzToMel(double hz) {
  return hz < kLogStartHz ? hz / kLinearStep : kLogStartMel + std::log(hz / kLogStartHz) / kLogStep;
}
double melToHz(double mel) {
  return mel < kLogStartMel ? mel * kLinearStep : kLogStartHz * std::exp(kLogStep * (mel - kLogStartMel));
}

constexpr int kPad = kFftSize / 2;
constexpr int kPaddedSamples = kWindowSamples + 2 * kPad;

}  // namespace

std::vector<float> melFilterbank(int bands) {
  // Band i rises from edge i to edge i + 1 and falls to edge i + 2, scaled to unit area.
  const double maxMel = hzToMel(kSampleRate / 2.0);
  std::vector<double> edges(bands + 2);
  for (int i = 0; i < bands + 2; ++i) edges[i] = melToHz(maxMel * i / (bands + 1));
  std::vector<float> out(static_cast<std::size_t>(bands) * kFftBins);
  for (int i = 0; i < bands; ++i) {
    const double norm = 2.0 / (edges[i + 2] - edges[i]);
    for (int k = 0; k < kFftBins; ++k) {
      const double hz = static_cast<double>(k) * kSampleRate / kFftSize;
      const double rising = (hz - edges[i]) / (edges[i + 1] - edges[i]);
      const double falling = (edges[i + 2] - hz) / (edges[i + 2] - edges[i + 1]);
      out[static_cast<std::size_t>(i) * kFftBins + k] =
          static_cast<float>(std::max(0.0, std::min(rising, falling)) * norm);
    }
  }
  return out;
}

struct LogMel::Plan {
  fftwf_plan plan = nullptr;
};

struct LogMel::Workspace::Buffers {
  std::vector<float> padded = std::vector<float>(kPaddedSamples);
  std::vector<float> power = std::vector<float>(static_cast<std::size_t>(kWindowFrames) * kFftBins);
  FftwBuffer<float> frame{kFftSize};
  FftwBuffer<fftwf_complex> spectrum{kFftBins};
};

LogMel::Workspace::Workspace() : buffers_(std::make_unique<Buffers>()) {}
LogMel::Workspace::~Workspace() = default;

LogMel::LogMel(int bands) : bands_(bands), filters_(melFilterbank(bands)), hann_(kFftSize), plan_(new Plan) {
  // Periodic Hann: the window of a 401-point symmetric one without its last point.
  for (int n = 0; n < kFftSize; ++n)
    hann_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFftSize));
  FftwBuffer<float> in(kFftSize);
  FftwBuffer<fftwf_complex> out(kFftBins);
  std::lock_guard lock(plannerMutex());
  // Estimated rather than measured: the same plan, and so the same rounding, on every run.
  plan_->plan = fftwf_plan_dft_r2c_1d(kFftSize, in.data, out.data, FFTW_ESTIMATE);
}

LogMel::~LogMel() {
  std::lock_guard lock(plannerMutex());
  fftwf_destroy_plan(plan_->plan);
}

void LogMel::compute(std::span<const float> samples, std::vector<float>& out, Workspace& workspace) const {
  Workspace::Buffers& b = *workspace.buffers_;
  const std::size_t total = static_cast<std::size_t>(bands_) * kWindowFrames;
  out.resize(total);
  const std::size_t count = std::min(samples.size(), static_cast<std::size_t>(kWindowSamples));

  // The window zero-padded to 30 s, then reflected by half a frame at each end.
  float* signal = b.padded.data() + kPad;
  std::copy_n(samples.data(), count, signal);
  std::fill(signal + count, signal + kWindowSamples, 0.0f);
  for (int k = 1; k <= kPad; ++k) {
    signal[-k] = signal[k];
    signal[kWindowSamples - 1 + k] = signal[kWindowSamples - 1 - k];
  }

  for (int t = 0; t < kWindowFrames; ++t) {
    const float* start = b.padded.data() + static_cast<std::size_t>(t) * kHopLength;
    for (int n = 0; n < kFftSize; ++n) b.frame.data[n] = start[n] * hann_[n];
    fftwf_execute_dft_r2c(plan_->plan, b.frame.data, b.spectrum.data);
    float* power = b.power.data() + static_cast<std::size_t>(t) * kFftBins;
    for (int k = 0; k < kFftBins; ++k)
      power[k] = b.spectrum.data[k][0] * b.spectrum.data[k][0] + b.spectrum.data[k][1] * b.spectrum.data[k][1];
  }

  // bands × frames = filters (bands × bins) · powerᵀ (bins × frames)
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, bands_, kWindowFrames, kFftBins, 1.0f, filters_.data(),
              kFftBins, b.power.data(), kFftBins, 0.0f, out.data(), kWindowFrames);

  float peak = -INFINITY;
  for (std::size_t i = 0; i < total; ++i) {
    out[i] = std::log10(std::max(out[i], 1e-10f));
    peak = std::max(peak, out[i]);
  }
  const float floor = peak - 8.0f;
  for (std::size_t i = 0; i < total; ++i) out[i] = (std::max(out[i], floor) + 4.0f) / 4.0f;
}

}  // namespace speech
