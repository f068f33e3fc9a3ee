#pragma once
// Dictation: hold the hotkey, speak, let go, and the text is pasted into the focused application,
// unless it began with the wake word and named a voice command, which then runs instead.
// Key presses and releases are handed in order to one serial worker, so the thread that delivers
// them never waits and a release never overtakes its press; the transcription after a release
// runs as a task on the event loop. The page's record button records and answers the text
// without pasting.
#include <QCoro/QCoroTask>

#include <span>
#include <string>

#include "shell/handle.h"
#include "features/ptt/hotkey.h"
#include "features/whisper/state.h"
#include "core/result.h"

namespace whisper {

// Whether the chord is the registered dictation shortcut.
bool is_dictation_shortcut(State& state, const ptt::Shortcut& shortcut);
// The dictation key went down or came up. Both return at once; the work they queue holds the
// record (one the application shares) until it is done.
void handle_dictation_pressed(State& state, app::Handle& handle);
void handle_dictation_released(State& state, app::Handle& handle);

// A recording is silence when its rms is below 0.01 and its peak below 0.05.
struct AudioLevel {
  float rms = 0;
  float peak = 0;  // samples that are not numbers are skipped
  bool silent() const { return rms < 0.01f && peak < 0.05f; }
};
AudioLevel audio_level(std::span<const float> samples);

// Commands.
QCoro::Task<core::Result<>> register_dictation_hotkey(State& state, std::string hotkey, app::Handle& handle);
QCoro::Task<core::Result<>> unregister_dictation_hotkey(std::string hotkey, app::Handle& handle);
QCoro::Task<core::Result<>> start_dictation_recording(State& state);
QCoro::Task<core::Result<std::string>> stop_dictation_recording(State& state);

}  // namespace whisper
