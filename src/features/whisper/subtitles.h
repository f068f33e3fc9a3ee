#pragma once
// Live subtitles: while switched on, one loop records the default microphone with a capture
// thread of its own, transcribes what came in every four seconds with the subtitle model and
// hands each caption to the page ("subtitle-text") and to the subtitle overlay.
#include <QCoro/QCoroTask>

#include <string>

#include "shell/handle.h"
#include "features/whisper/state.h"
#include "core/result.h"

namespace whisper {

// The live-subtitle loop. Each run takes a new generation of the record: a run whose generation is
// no longer the newest, or that finds IS_SUBTITLE_MODE clear, ends at its next look, so pausing and
// starting again leaves exactly one run. Started detached; the run and its capture threads hold
// the record while they last.
QCoro::Task<> subtitle_capture_loop(std::shared_ptr<State> state, app::Handle handle);
// Starts a new run of the loop as a detached task on the event loop; safe from any thread.
void start_subtitle_loop(State& state, app::Handle handle);

// Commands.
QCoro::Task<core::Result<>> start_subtitle_mode(State& state, app::Handle& handle);
QCoro::Task<core::Result<>> set_subtitle_model(State& state, std::string modelSize, app::Handle& handle);
QCoro::Task<> stop_subtitle_mode(State& state);
bool is_subtitle_mode_active(State& state);

}  // namespace whisper
