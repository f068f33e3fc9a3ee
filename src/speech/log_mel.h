#pragma once
// The log-mel front end as Whisper computes it: 16 kHz samples, a 400-point periodic Hann window
// every 160 samples with reflect padding, the power spectrum, a Slaney mel filterbank, log10 with
// a floor of 1e-10, everything below max - 8 raised to it, then (x + 4) / 4. Each 30 s window is
// zero-padded to 480,000 samples and gives 3000 frames; the max is taken over that window.
#include <memory>
#include <span>
#include <vector>

#include "speech/thread_pool.h"

namespace speech {

inline constexpr int kSampleRate = 16000;
inline constexpr int kFftSize = 400;
inline constexpr int kFftBins = kFftSize / 2 + 1;
inline constexpr int kHopLength = 160;
inline constexpr int kWindowSamples = 30 * kSampleRate;
inline constexpr int kWindowFrames = kWindowSamples / kHopLength;

// The Slaney-scale mel filterbank of 0 to 8 kHz: bands × kFftBins, row-major, area-normalised.
std::vector<float> melFilterbank(int bands);

class LogMel {
 public:
  // What one computation needs besides the plan: kept by the caller and reused across windows, so
  // that several threads can compute at once, each with its own.
  class Workspace {
   public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

   private:
    friend class LogMel;
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
  };

  explicit LogMel(int bands);  // 80 or 128
  ~LogMel();
  LogMel(const LogMel&) = delete;
  LogMel& operator=(const LogMel&) = delete;

  int bands() const { return bands_; }

  // The log-mel of one window of at most kWindowSamples samples into `out`, sized to
  // bands × kWindowFrames, row-major (band by band); split over `pool` when one is given, with the
  // same result as without.
  void compute(std::span<const float> samples, std::vector<float>& out, Workspace& workspace,
               ThreadPool* pool = nullptr) const;

 private:
  int bands_;
  std::vector<float> filters_;
  std::vector<float> hann_;
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

}  // namespace speech
