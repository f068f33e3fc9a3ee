#pragma once
// Transcription of mono samples at any rate: resampled to 16 kHz, cut into consecutive 30 s
// windows, one text segment per window in time order.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "speech/model.h"
#include "speech/session.h"

namespace speech {

struct Segment {
  std::string text;  // usually with a leading space
};

struct TranscribeOptions {
  int maxNewTokens = 224;  // per window
};

// No samples give no segment. Fails only on a rate that cannot be converted.
core::Result<std::vector<Segment>> transcribe(std::shared_ptr<const Model> model, std::span<const float> samples,
                                              std::uint32_t rate, const TranscribeOptions& options = {});

// The same with a session the caller keeps, so repeated runs reuse its buffers.
core::Result<std::vector<Segment>> transcribe(Session& session, std::span<const float> samples, std::uint32_t rate,
                                              const TranscribeOptions& options = {});

}  // namespace speech
