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
  std::vector<float> peaks;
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

void LogMel::compute(std::span<const float> samples, std::vector<float>& out, Workspace& workspace,
                     ThreadPool* pool) const {
  Workspace::Buffers& b = *workspace.buffers_;
  const std::size_t total = static_cast<std::size_t>(bands_) * kWindowFrames;
  out.resize(total);
  const std::size_t count = std::min(samples.size(), static_cast<std::size_t>(kWindowSamples));
  const auto split = [pool](std::size_t items, std::size_t grain, RangeFunction fn) {
    if (items == 0) return;
    if (pool) pool->parallelFor(items, grain, fn);
    else fn(0, items);
  };

  // The window zero-padded to 30 s, then reflected by half a frame at each end.
  float* signal = b.padded.data() + kPad;
  std::copy_n(samples.data(), count, signal);
  std::fill(signal + count, signal + kWindowSamples, 0.0f);
  for (int k = 1; k <= kPad; ++k) {
    signal[-k] = signal[k];
    signal[kWindowSamples - 1 + k] = signal[kWindowSamples - 1 - k];
  }
  // A dictation fills a few seconds of the 30: the frames past the last sample see only zeros,
  // whose spectrum is exactly zero, so they are not transformed.
  std::size_t sounding = b.padded.size();
  while (sounding > 0 && b.padded[sounding - 1] == 0.0f) --sounding;
  const int transformed = std::min(kWindowFrames, static_cast<int>((sounding + kHopLength - 1) / kHopLength));

  split(static_cast<std::size_t>(transformed), 64, [&](std::size_t begin, std::size_t end) {
    // Each thread's own frame and spectrum, aligned as FFTW's planning arrays were.
    thread_local FftwBuffer<float> frame{kFftSize};
    thread_local FftwBuffer<fftwf_complex> spectrum{kFftBins};
    for (std::size_t t = begin; t < end; ++t) {
      const float* start = b.padded.data() + t * kHopLength;
      for (int n = 0; n < kFftSize; ++n) frame.data[n] = start[n] * hann_[n];
      fftwf_execute_dft_r2c(plan_->plan, frame.data, spectrum.data);
      float* power = b.power.data() + t * kFftBins;
      for (int k = 0; k < kFftBins; ++k)
        power[k] = spectrum.data[k][0] * spectrum.data[k][0] + spectrum.data[k][1] * spectrum.data[k][1];
    }
  });

  // bands × frames = filters (bands × bins) · powerᵀ (bins × frames), split by frames. A frame of
  // zeros has no power in any band: its log is that of the floor, 1e-10, in every band.
  split(static_cast<std::size_t>(transformed), 256, [&](std::size_t begin, std::size_t end) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, bands_, static_cast<int>(end - begin), kFftBins, 1.0f,
                filters_.data(), kFftBins, b.power.data() + begin * kFftBins, kFftBins, 0.0f, out.data() + begin,
                kWindowFrames);
  });

  // log10 band by band, with each band's peak, then the floor.
  const float silent = std::log10(1e-10f);
  std::vector<float>& peaks = b.peaks;
  peaks.assign(static_cast<std::size_t>(bands_), -INFINITY);
  split(static_cast<std::size_t>(bands_), 4, [&](std::size_t begin, std::size_t end) {
    for (std::size_t band = begin; band < end; ++band) {
      float* row = out.data() + band * kWindowFrames;
      float peak = -INFINITY;
      for (int i = 0; i < transformed; ++i) {
        row[i] = std::log10(std::max(row[i], 1e-10f));
        peak = std::max(peak, row[i]);
      }
      if (transformed < kWindowFrames) {
        std::fill(row + transformed, row + kWindowFrames, silent);
        peak = std::max(peak, silent);
      }
      peaks[band] = peak;
    }
  });
  const float floor = *std::max_element(peaks.begin(), peaks.end()) - 8.0f;
  split(static_cast<std::size_t>(bands_), 4, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin * kWindowFrames; i < end * kWindowFrames; ++i)
      out[i] = (std::max(out[i], floor) + 4.0f) / 4.0f;
  });
}

}  // namespace speech
