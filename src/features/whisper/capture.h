#pragma once
// Microphone capture into the dictation buffer, and transcription of samples and of WAV files with
// the dictation model.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "features/whisper/state.h"
#include "core/result.h"

namespace speech {
class Model;
}

namespace whisper {

// Records the default input into the state's AUDIO_BUFFER while IS_RECORDING is set; blocks its
// thread until the flag is found clear (checked every 50 ms), or returns at once with a set-up
// error. Never call it on the event loop.
core::Result<> capture_audio(State& state);
// A detached thread that runs capture_audio and logs its error; it holds the record (one the
// application shares) while it runs.
void start_capture_thread(State& state);

// What one input chunk adds to the recording: the chunk mixed to mono when it has two channels
// or more. Appended only when AUDIO_BUFFER is free at that moment; a busy buffer drops it.
void append_captured_chunk(State& state, std::span<const float> interleaved, int channels);

// Installs a transcriber into the record while it lives (tests), putting the previous one back
// afterwards.
class ScopedTranscriber {
 public:
  ScopedTranscriber(State& state, Transcriber transcriber);
  ~ScopedTranscriber();
  ScopedTranscriber(const ScopedTranscriber&) = delete;
  ScopedTranscriber& operator=(const ScopedTranscriber&) = delete;

 private:
  State& state_;
  Transcriber previous_;
};

// One model's text for mono samples: the segments joined by one space and the ends trimmed, by
// the record's transcriber as it is at the call. The caller holds the model's slot; the run goes
// on a worker thread.
QCoro::Task<core::Result<std::string>> transcribe_with(State& state, std::shared_ptr<const speech::Model> model,
                                                       std::vector<float> mono, std::uint32_t rate);

// The dictation model's text for mono samples at `rate` Hz ("Model not loaded" with none); holds
// the model slot for the whole run, which goes on a worker thread.
QCoro::Task<core::Result<std::string>> transcribe_audio(State& state, std::vector<float> samples, std::uint32_t rate);

// A dictation-model transcription begun before its samples are final, on what the recording held
// then. It holds the model slot from its start, so it is the one transcription of its time, and
// transcribe_audio takes its text when the final samples turn out to be exactly these. It holds
// the record, whose slot it has locked, until it has run out.
struct TranscriptionAhead {
  std::shared_ptr<State> state;
  ModelSlot::Locked slot;
  std::vector<float> samples;
  std::uint32_t rate = 0;
  QCoro::Task<core::Result<std::string>> text;
};
// Begins one when the slot is free and holds a model; nothing otherwise.
std::optional<TranscriptionAhead> transcribe_ahead(State& state, std::vector<float> samples, std::uint32_t rate);

// transcribe_audio, taking the text of `ahead` when it ran on the same samples at the same rate;
// an `ahead` on other samples runs out on its own and this one waits for the slot as usual.
QCoro::Task<core::Result<std::string>> transcribe_audio(State& state, std::vector<float> samples, std::uint32_t rate,
                                                        std::optional<TranscriptionAhead> ahead);
// An `ahead` that is not wanted, left to run out on its own; the slot is free again once it has.
void let_run_out(std::optional<TranscriptionAhead> ahead);

// Samples of a WAV file: 16-bit integers as s / 32767, 24-bit and 32-bit integers as the reader's
// full-scale floats, floats as they are, other sample kinds skipped; mixed to mono. Errors read "Failed to open audio file: {}".
struct WavSamples {
  std::vector<float> mono;
  std::uint32_t rate = 0;
  int channels = 0;
};
core::Result<WavSamples> read_wav_mono(const std::string& path);

// Commands.
QCoro::Task<core::Result<std::string>> transcribe_audio_file(State& state, std::string filePath);
QCoro::Task<core::Result<std::string>> get_default_mic_name();

}  // namespace whisper
