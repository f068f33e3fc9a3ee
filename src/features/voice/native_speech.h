#pragma once
// The speech helper's commands: start the helper, tell it to listen or stop, and whether it was
// last asked to listen.
#include <QCoro/QCoroTask>

#include <string>

#include "shell/handle.h"
#include "peers/native_speech/native_speech.h"
#include "core/result.h"

namespace voice {

using native_speech::SpeechHolder;

QCoro::Task<core::Result<std::string>> native_speech_init(app::Handle& handle, SpeechHolder& holder);
core::Result<bool> native_speech_start(SpeechHolder& holder);
core::Result<bool> native_speech_stop(SpeechHolder& holder);
bool native_speech_status(SpeechHolder& holder);

}  // namespace voice
