/*
 * Resamples all the audio first, then sends each window through the session in a fixed order,
 * setWindow, encode, decode, and turns the resulting tokens into one text segment.
 */
#include "speech/transcribe.h"

#include <algorithm>

#include "speech/audio.h"

namespace speech {

core::Result<std::vector<Segment>> transcribe(Session& session, std::span<const float> samples, std::uint32_t rate,
                                              const TranscribeOptions& options) {
  auto resampled = resampleTo16k(samples, rate);
  if (!resampled) return core::fail(resampled.error());
  std::vector<Segment> segments;
  const std::span<const float> all(*resampled);
  for (std::size_t start = 0; start < all.size(); start += kWindowSamples) {
    // The last window holds only what is left: 70 s give two full windows and one of 10 s.
    session.setWindow(all.subspan(start, std::min<std::size_t>(kWindowSamples, all.size() - start)));
    session.encode();
    const WindowResult window = session.decode({options.maxNewTokens});
    segments.push_back({session.model().vocabulary().decode(window.tokens)});
  }
  return segments;
}

core::Result<std::vector<Segment>> transcribe(std::shared_ptr<const Model> model, std::span<const float> samples,
                                              std::uint32_t rate, const TranscribeOptions& options) {
  // Empty input returns before a session is built, so its rate is not checked.
  if (samples.empty()) return std::vector<Segment>();
  Session session(std::move(model));
  return transcribe(session, samples, rate, options);
}

}  // namespace speech
