#pragma once
// The controller of the external speech helper: a program of its own, "speech-helper", that the
// system starts as a child, tells "start", "stop" and "quit" on its standard input (one word a
// line), and reads line by line on its standard output, each line it knows becoming an event for
// every window ("voice_status", "voice_transcript", "voice_wake_word", "voice_action",
// "voice_error", "voice_final"). Created idle at start (no helper, not listening) and handed to the
// commands that drive the helper. The helper's output is read on the event loop as it comes; its
// standard error is drained to the debug log so it never fills a pipe.
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"

class QProcess;

namespace app {
struct Handle;
}

namespace native_speech {

class NativeSpeechRecognizer {
 public:
  NativeSpeechRecognizer() = default;
  ~NativeSpeechRecognizer();
  NativeSpeechRecognizer(const NativeSpeechRecognizer&) = delete;
  NativeSpeechRecognizer& operator=(const NativeSpeechRecognizer&) = delete;

  // What was last asked of the helper, not whether it runs.
  bool listening = false;

  bool has_helper() const { return helper_ != nullptr; }
  // Writes the word and a line end to the helper; with no helper nothing is written and that is
  // no error.
  core::Result<> send_command(std::string_view word);
  // Tells the helper "quit", gives it a moment to end, then kills it and reaps it. Blocks for at
  // most about a second: for the program's end.
  void stop();

  // The helper, once it has started; the controller owns it from then on.
  void adopt(QProcess* helper);
  // Forgets the helper when it is this one (it has ended by itself).
  void forget(const QProcess* helper);

 private:
  QProcess* helper_ = nullptr;
};

using SpeechHolder = std::shared_ptr<core::Guarded<NativeSpeechRecognizer>>;

inline SpeechHolder makeIdleHolder() { return std::make_shared<core::Guarded<NativeSpeechRecognizer>>(); }

// The event a line of the helper's output stands for (the line without its line end), or nullopt
// for a line it does not know. Prefixes are case-sensitive; the text after one is kept as it is.
std::optional<std::pair<std::string, core::json::Json>> event_for_line(std::string_view line);

// Starts the helper unless one runs, its output wired to the windows' events; one start at a
// time, so a second waits for the first's helper and then finds it running.
QCoro::Task<core::Result<>> start_helper(SpeechHolder& holder, const app::Handle& handle);

}  // namespace native_speech
