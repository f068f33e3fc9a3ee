/*
 * Delivers dictated text to the focused application and plays the audible cues. Pasting sets the
 * clipboard on the GUI thread, lets it settle, then sends the paste keystroke; it blocks
 * meanwhile, so it must be called from a thread other than the event loop's. Cues are either named
 * system sounds or a synthesised beep. Failures are only logged, never returned to the caller.
 */
#include "features/whisper/output.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "features/whisper/capture.h"
#include "features/whisper/catalogue.h"
#include "features/whisper/state.h"
#include "core/async.h"
#include "core/logging.h"
#include "platform/audio_output.h"
#include "platform/paste.h"
#include "platform/sounds.h"

namespace whisper {
namespace {

using namespace std::chrono_literals;

auto log() { return core::log("whisper"); }

constexpr std::uint32_t kBeepRate = 44100;

// QClipboard belongs to the GUI thread; the event loop must be free to run this.
core::Result<> setClipboard(const std::string& text) {
  bool set = false;
  std::string why = "the clipboard needs the windowed application";
  const bool ran = core::postAndWait(
      [&] {
        // The cast gives null without a GUI application, and the initial value of `why` then
        // becomes the error.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
        auto* clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
          why = "there is no clipboard";
          return;
        }
        clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
        set = true;
      },
      2s);
  if (!ran) return core::fail(core::ErrorKind::TimedOut, "the event loop did not answer");
  if (!set) return core::fail(why);
  return {};
}

}  // namespace

void paste_text_to_active_field(State& state, std::string text) {
  log()->info("[Whisper] Pasting text to active field: {}", text);
  // Reads and sets the flag in one step. The first text of a session goes in bare and later ones
  // get a leading space: "hello" then "world" gives "hello world".
  const bool sessionOpen = state.DICTATION_SESSION_ACTIVE.exchange(true);
  const auto pasted = sessionOpen ? " " + trimmed(text) : trimmed(text);
  // Without the new text on the clipboard, the keystroke would paste whatever was there before.
  if (auto set = setClipboard(pasted); !set) {
    log()->error("[Whisper] Failed to set clipboard: {}", set.error().text);
    return;
  }
  // The keystroke is made ready while the clipboard settles, so the 100 ms end with the keys.
  const auto settled = std::chrono::steady_clock::now() + 100ms;
  // If preparing takes 30 ms, only 70 ms of sleep remain; if it takes over 100 ms, there is no
  // sleep at all.
  auto keystroke = platform::paste::PasteKeystroke::prepare();
  std::this_thread::sleep_until(settled);
  const char* how = platform::paste::mechanism();
  auto sent = keystroke ? keystroke->send() : core::Result<>(core::fail(keystroke.error()));
  if (!sent && sent.error().kind == core::ErrorKind::NotConnected)
    log()->error("[Whisper] Failed to run {}: {}", how, sent.error().text);
  else if (!sent) log()->warn("[Whisper] {} paste returned error: \"{}\"", how, sent.error().text);
  else log()->info("[Whisper] Text pasted successfully via {}", how);
}

void play_system_sound(const std::string& name) {
  using platform::sounds::Sound;
  std::optional<Sound> sound;
  if (name == "Tink") sound = Sound::Tink;
  else if (name == "Pop") sound = Sound::Pop;
  else if (name == "Basso") sound = Sound::Basso;
  auto played = sound ? platform::sounds::play(*sound, 1.0) : core::fail(core::ErrorKind::NotFound, "no such sound");
  if (played) log()->info("[Whisper] Playing system sound: {}", name);
  else log()->warn("[Whisper] Failed to play system sound: {}", played.error().text);
}

// Rises over the first tenth, holds until 0.6, then falls, so the tone has no abrupt edges. With n
// = 1000, i = 25 gives 0.5 and i = 900 gives 0.5 again. `n` must not be zero.
double beep_envelope(std::size_t i, std::size_t n) {
  const double p = static_cast<double>(i) / static_cast<double>(n);
  if (p < 0.1) return std::sqrt(p / 0.1);
  if (p <= 0.6) return 1.0;
  return std::sqrt((1.0 - p) / 0.4);
}

std::vector<float> beep_samples(std::uint64_t duration_ms, float frequency_hz) {
  // Rounds down: 100 ms gives 4410 samples, and 0 ms gives an empty vector.
  const auto n = static_cast<std::size_t>(duration_ms * kBeepRate / 1000);
  std::vector<float> samples(n);
  const double f = frequency_hz;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kBeepRate;
    // The two sines sum to at most 1.3, so after the 0.08 factor a sample stays within about
    // 0.104.
    const double tone = std::sin(2 * std::numbers::pi * f * t) + 0.3 * std::sin(2 * std::numbers::pi * 1.5 * f * t);
    samples[i] = static_cast<float>(0.08 * beep_envelope(i, n) * tone);
  }
  return samples;
}

void play_beep(std::uint64_t duration_ms, float frequency_hz) {
  const auto samples = beep_samples(duration_ms, frequency_hz);
  // Held 20 ms longer than the tone lasts, so 100 ms becomes 120 ms.
  const auto hold = std::chrono::milliseconds(duration_ms + 20);
  if (auto played = platform::audio::playMono(samples, kBeepRate, hold); !played)
    log()->warn("[Whisper] Could not create audio output for beep");
}

}  // namespace whisper
