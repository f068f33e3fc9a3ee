/*
 * Passes three of its commands on to the recognizer behind `holder`. Start and stop send their
 * word and set `listening` under one lock, and only after the send succeeded, so a failed send
 * leaves the flag as it was and status reads the last command that went out.
 */
#include "features/voice/native_speech.h"

namespace voice {

QCoro::Task<core::Result<std::string>> native_speech_init(app::Handle& handle, SpeechHolder& holder) {
  auto starting = native_speech::start_helper(holder, handle);
  if (auto started = co_await std::move(starting); !started) co_return core::fail(started.error());
  co_return std::string("Speech helper started");
}

core::Result<bool> native_speech_start(SpeechHolder& holder) {
  auto recognizer = holder->lock();
  if (auto sent = recognizer->send_command("start"); !sent) return core::fail(sent.error());
  recognizer->listening = true;
  return true;
}

core::Result<bool> native_speech_stop(SpeechHolder& holder) {
  auto recognizer = holder->lock();
  if (auto sent = recognizer->send_command("stop"); !sent) return core::fail(sent.error());
  recognizer->listening = false;
  return true;
}

bool native_speech_status(SpeechHolder& holder) { return holder->lock()->listening; }

}  // namespace voice
