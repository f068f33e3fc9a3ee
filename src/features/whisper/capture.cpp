/*
 * Records the default microphone, reads WAV files and turns samples into text with the loaded
 * speech model. A detached thread keeps the input stream open while IS_RECORDING is set, and the
 * stream's callback appends mono chunks to AUDIO_BUFFER. The transcriptions hold the WHISPER_MODEL
 * lock for their whole run, do the work off the event loop and join the segments into one text. A
 * run may also start ahead of the final request, which takes over its result only if the samples
 * turn out identical. IS_RECORDING has to be set before the capture thread starts, or the capture
 * ends at once.
 */
#include "features/whisper/capture.h"

#include <sndfile.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "features/whisper/catalogue.h"
#include "features/whisper/state.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "platform/audio_input.h"
#include "speech/audio.h"
#include "speech/runtime.h"

namespace whisper {
namespace {

auto log() { return core::log("whisper"); }

core::Result<std::vector<std::string>> runtimeTranscription(const std::shared_ptr<const speech::Model>& model,
                                                            std::span<const float> mono, std::uint32_t rate) {
  auto segments = speech::runtime::transcribe(model, mono, rate);
  if (!segments) return core::fail(segments.error());
  std::vector<std::string> texts;
  for (auto& segment : *segments) texts.push_back(std::move(segment.text));
  return texts;
}

// A transcriber installed by ScopedTranscriber wins; an empty slot means the speech runtime.
Transcriber transcriber(State& state) {
  auto installed = state.transcriber.snapshot();
  return installed ? installed : Transcriber(runtimeTranscription);
}

// Every segment followed by one space, then only the ends trimmed.
std::string joined(const std::vector<std::string>& texts) {
  // Spaces inside a segment stay: " a" and " b" become " a  b " and then "a  b", with two spaces
  // in the middle.
  std::string text;
  for (const auto& t : texts) text += t + " ";
  return trimmed(text);
}

// The rate a WAV header names, read by hand: the file reader refuses a rate of 0 with a text that
// does not say so.
std::optional<std::uint32_t> headerRate(const std::string& path) {
  // A WAV file opens with "RIFF", a four-byte size and "WAVE"; chunks follow, each with a
  // four-byte name and a little-endian size.
  std::ifstream in(path, std::ios::binary);
  char riff[12];
  if (!in.read(riff, sizeof riff) || std::string_view(riff, 4) != "RIFF" || std::string_view(riff + 8, 4) != "WAVE")
    return std::nullopt;
  char chunk[8];
  while (in.read(chunk, sizeof chunk)) {
    // The bytes go through uint8_t because char may be signed, and a byte such as 0xC4 would
    // otherwise spread its sign over the higher bits.
    const std::uint32_t size = static_cast<std::uint8_t>(chunk[4]) | static_cast<std::uint8_t>(chunk[5]) << 8 |
                               static_cast<std::uint8_t>(chunk[6]) << 16 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(chunk[7])) << 24;
    if (std::string_view(chunk, 4) == "fmt ") {
      unsigned char fmt[8];
      if (size < sizeof fmt || !in.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return std::nullopt;
      // The rate sits at offset 4, after the format tag and the channel count: 44 AC 00 00 is 68 +
      // 172 * 256 = 44100.
      return fmt[4] | fmt[5] << 8 | fmt[6] << 16 | static_cast<std::uint32_t>(fmt[7]) << 24;
    }
    // Chunks are padded to an even length, so a chunk of 5 bytes is skipped as 6.
    in.seekg(size + (size & 1), std::ios::cur);
  }
  return std::nullopt;
}

}  // namespace

// Swaps the given transcriber in and keeps the one it displaced for the destructor to put back.
// Nested scopes must therefore end in reverse order, and the state must outlive them.
ScopedTranscriber::ScopedTranscriber(State& state, Transcriber transcriber) : state_(state) {
  previous_ =
      state_.transcriber.with([&](Transcriber& installed) { return std::exchange(installed, std::move(transcriber)); });
}

ScopedTranscriber::~ScopedTranscriber() {
  state_.transcriber.with([&](Transcriber& installed) { installed = std::move(previous_); });
}

QCoro::Task<core::Result<std::string>> transcribe_with(State& state, std::shared_ptr<const speech::Model> model,
                                                       std::vector<float> mono, std::uint32_t rate) {
  // The transcriber is picked here, before the work leaves this thread, so a later swap does not
  // affect this run. The closure owns the samples and a share of the model for as long as it runs.
  auto run = core::offThread([model = std::move(model), mono = std::move(mono), rate, use = transcriber(state)] {
    return use(model, mono, rate);
  });
  auto texts = co_await std::move(run);
  if (!texts) co_return core::fail(texts.error());
  co_return joined(*texts);
}

void append_captured_chunk(State& state, std::span<const float> interleaved, int channels) {
  // Drops chunks that still arrive between the end of a recording and the closing of the stream.
  if (!state.IS_RECORDING.load()) return;
  auto mono = channels >= 2 ? speech::mixToMono(interleaved, channels)
                            : std::vector<float>(interleaved.begin(), interleaved.end());
  // An audio callback must not block, so a chunk that finds the buffer locked is dropped instead
  // of waiting.
  if (auto buffer = state.AUDIO_BUFFER.try_lock()) buffer->insert(buffer->end(), mono.begin(), mono.end());
}

// Blocks its thread for the whole recording and returns once IS_RECORDING is cleared or the device
// cannot be used.
core::Result<> capture_audio(State& state) {
  auto device = platform::audio::host()->defaultInput();
  if (!device) return core::fail(core::ErrorKind::NotFound, "No input device available");
  log()->info("[Whisper] Using audio device: {}", device->name().value_or(""));
  auto config = device->defaultConfig();
  if (!config) return core::fail(fmt::format("Failed to get input config: {}", config.error().text));
  // Samples are stored at the device's own rate, so the rate is noted before the first chunk can
  // arrive.
  if (auto rate = state.SAMPLE_RATE.try_lock()) *rate = config->rate;
  log()->info("[Whisper] Audio config: {}Hz, {} channels", config->rate, config->channels);

  const int channels = config->channels;
  auto stream = device->open(
      *config, [&state, channels](std::span<const float> chunk) { append_captured_chunk(state, chunk, channels); },
      [](const std::string& error) { log()->error("[Whisper] Audio stream error: {}", error); });
  if (!stream) return core::fail(fmt::format("Failed to build input stream: {}", stream.error().text));
  if (auto started = (*stream)->start(); !started) {
    stream->reset();
    return core::fail(fmt::format("Failed to play stream: {}", started.error().text));
  }
  while (state.IS_RECORDING.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The flag is looked at every 50 ms, so the stream closes about that long after a stop at the
  // latest. It goes before the return because its callback refers to the state.
  stream->reset();
  log()->info("[Whisper] Audio capture stopped");
  return {};
}

void start_capture_thread(State& state) {
  // The thread's share keeps the state alive after its other owners let go; the state must already
  // be held by a shared_ptr.
  std::thread([state = state.shared_from_this()] {
    if (auto captured = capture_audio(*state); !captured)
      log()->error("[Whisper] Audio capture error: {}", captured.error().text);
  }).detach();
}

QCoro::Task<core::Result<std::string>> transcribe_audio(State& state, std::vector<float> samples, std::uint32_t rate) {
  log()->info("[Whisper] Starting transcription...");
  auto pendingSlot = state.WHISPER_MODEL.lock();
  // The slot stays locked until this coroutine ends, so the model cannot be replaced during the
  // run and a second transcription waits its turn.
  auto slot = co_await std::move(pendingSlot);
  if (!*slot) co_return core::fail(core::ErrorKind::NotConnected, "Model not loaded");
  auto pendingText = transcribe_with(state, (*slot)->model, std::move(samples), rate);
  auto text = co_await std::move(pendingText);
  if (text) log()->info("[Whisper] Transcription complete: \"{}\"", *text);
  co_return text;
}

// Starts a run before it is asked for, and only if that needs no waiting: none when the model is
// locked or not loaded. The result carries the lock, so it must be awaited or passed to
// let_run_out.
std::optional<TranscriptionAhead> transcribe_ahead(State& state, std::vector<float> samples, std::uint32_t rate) {
  auto slot = state.WHISPER_MODEL.try_lock();
  if (!slot || !*slot) return std::nullopt;
  auto model = (*slot)->model;
  // A QCoro task starts when called, so the work is under way before the return. It gets a copy of
  // the samples; the originals are kept for the later comparison.
  auto text = transcribe_with(state, std::move(model), samples, rate);
  return TranscriptionAhead{state.shared_from_this(), std::move(slot), std::move(samples), rate, std::move(text)};
}

void let_run_out(std::optional<TranscriptionAhead> ahead) {
  if (!ahead) return;
  // The running task moves into the coroutine's parameter, which keeps its state, model lock and
  // samples until the text is done. The lambda captures nothing because the closure itself is gone
  // after this statement.
  core::spawn(
      [](TranscriptionAhead running) -> QCoro::Task<> {
        auto text = std::move(running.text);
        static_cast<void>(co_await std::move(text));
      }(std::move(*ahead)),
      "transcription ahead");
}

QCoro::Task<core::Result<std::string>> transcribe_audio(State& state, std::vector<float> samples, std::uint32_t rate,
                                                        std::optional<TranscriptionAhead> ahead) {
  // Bit for bit: the text is the same only for the very same samples.
  const bool same = ahead && ahead->rate == rate && ahead->samples.size() == samples.size() &&
                    std::memcmp(ahead->samples.data(), samples.data(), samples.size() * sizeof(float)) == 0;
  // A recording that grew from 16000 to 16800 samples after the early start differs in length and
  // is transcribed again in full.
  if (!same) {
    // The early run holds the model lock that the next call waits for. Keeping it here would wait
    // forever; handed off, it releases the lock when it finishes.
    let_run_out(std::move(ahead));
    auto transcribing = transcribe_audio(state, std::move(samples), rate);
    co_return co_await std::move(transcribing);
  }
  log()->info("[Whisper] Starting transcription...");
  // No lock is taken on this path, since ahead already holds it and lives until this coroutine
  // ends.
  auto early = std::move(ahead->text);
  auto text = co_await std::move(early);
  if (text) log()->info("[Whisper] Transcription complete: \"{}\"", *text);
  co_return text;
}

core::Result<WavSamples> read_wav_mono(const std::string& path) {
  auto refuse = [](std::string why) {
    return core::fail(core::ErrorKind::BadInput, fmt::format("Failed to open audio file: {}", why));
  };
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  // An absent rate does not equal 0, so only a header that really names 0 gets this text; other
  // failures get the library's own message.
  if (!file) return refuse(headerRate(path) == 0u ? "sample rate is 0" : sf_strerror(nullptr));
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, sf_close);
  const int container = info.format & SF_FORMAT_TYPEMASK;
  // libsndfile opens many other containers, so opening alone does not prove a WAV file.
  if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_RF64)
    return refuse("not a WAV file");
  if (info.samplerate <= 0) return refuse("sample rate is 0");
  if (info.channels <= 0) return refuse("the file names no channels");

  WavSamples out{{}, static_cast<std::uint32_t>(info.samplerate), info.channels};
  log()->info("[Whisper] Audio file: {}Hz, {} channels", out.rate, out.channels);
  // One frame holds a sample per channel: 3 stereo frames are 6 values.
  const auto count = static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels);
  std::vector<float> interleaved;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16: {
      std::vector<short> raw(count);
      // Shrinks to what was really read, so a file cut short leaves no trailing zeros.
      raw.resize(static_cast<std::size_t>(sf_read_short(file, raw.data(), static_cast<sf_count_t>(count))));
      interleaved = speech::samplesFromInt16(std::span<const std::int16_t>(raw.data(), raw.size()));
      break;
    }
    // Wider integers come as floats scaled to full range by the reader: a 24-bit or 32-bit
    // recording is as much speech as a 16-bit one.
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: {
      interleaved.resize(count);
      interleaved.resize(
          static_cast<std::size_t>(sf_read_float(file, interleaved.data(), static_cast<sf_count_t>(count))));
      break;
    }
    // The samples stay empty and no error is returned.
    default:
      break;  // 8-bit integers and doubles are not samples this reader gives
  }
  out.mono = info.channels >= 2 ? speech::mixToMono(interleaved, info.channels) : std::move(interleaved);
  return out;
}

QCoro::Task<core::Result<std::string>> transcribe_audio_file(State& state, std::string filePath) {
  // The model is checked before the file is touched and stays locked while it is read.
  auto pendingSlot2 = state.WHISPER_MODEL.lock();
  auto slot = co_await std::move(pendingSlot2);
  if (!*slot) co_return core::fail(core::ErrorKind::NotConnected, "Model not loaded");
  auto reading = core::offThread([filePath] { return read_wav_mono(filePath); });
  auto wav = co_await std::move(reading);
  if (!wav) co_return core::fail(wav.error());
  auto pendingTranscribeWith = transcribe_with(state, (*slot)->model, std::move(wav->mono), wav->rate);
  co_return co_await std::move(pendingTranscribeWith);
}

QCoro::Task<core::Result<std::string>> get_default_mic_name() {
  // Asks the audio system off the event loop; a missing device and an unreadable name give
  // different errors.
  auto asking = core::offThread([]() -> core::Result<std::string> {
    auto device = platform::audio::host()->defaultInput();
    if (!device) return core::fail(core::ErrorKind::NotFound, "No input device available");
    auto name = device->name();
    if (!name) return core::fail(fmt::format("Could not read default mic name: {}", name.error().text));
    return name;
  });
  co_return co_await std::move(asking);
}

}  // namespace whisper
