/*
 * Runs the speech helper as a child process and turns its output lines into events. start_helper
 * lets one start through at a time; start finds the program, connects its signals, waits until it
 * runs and hands it to the recognizer in the holder. From then on Qt's signals drive the reading
 * on the event loop, and the finished signal makes the recognizer forget the process. The signals
 * must be connected before the process starts, or early output and an early end could go
 * unnoticed.
 */
#include "peers/native_speech/native_speech.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "shell/handle.h"
#include "core/async.h"
#include "core/files.h"
#include "core/logging.h"

namespace native_speech {
namespace {

namespace fs = std::filesystem;
using core::json::Json;

auto log() { return core::log("native_speech"); }

// Bounds each wait on its own; stop makes up to three of them: for the write, for the ending, and
// after the kill.
constexpr int kQuitGraceMs = 500;
constexpr const char* kHelperName = "speech-helper";
constexpr const char* kHelperVariable = "CORVULINE_SPEECH_HELPER";

// Where the helper is looked for: the absolute path the environment names (development and
// tests), else next to the program. Never under the working folder, which anyone may fill.
core::Result<fs::path> helperPath() {
  // A set variable decides alone: a relative path is an error, with no falling back to the
  // program's folder. An empty value counts as unset.
  const QString named = qEnvironmentVariable(kHelperVariable);
  if (!named.isEmpty()) {
    fs::path path = named.toStdString();
    if (!path.is_absolute())
      return core::fail(
          core::ErrorKind::NotFound,
          fmt::format("Speech helper not found. {} must be an absolute path, not {}", kHelperVariable, path.string()));
    return path;
  }
  const QString folder = QCoreApplication::applicationDirPath();
  if (folder.isEmpty()) return core::fail(core::ErrorKind::NotFound, "Could not find the program's own folder");
  return fs::path(folder.toStdString()) / kHelperName;
}

// One line of the helper's output, line end included as it came.
void handleLine(const app::Handle& events, QByteArray line) {
  // The line feed goes first, since it hides the carriage return: "FINAL:hi\r\n" becomes
  // "FINAL:hi".
  if (line.endsWith('\n')) line.chop(1);
  if (line.endsWith('\r')) line.chop(1);
  const std::string text = line.toStdString();
  // Bytes that are not UTF-8 are dropped before the log and the event, both of which take the line
  // as text.
  if (!core::files::isUtf8(text)) return;
  log()->info("Speech: {}", text);
  if (auto event = event_for_line(text)) events.emit(std::move(event->first), std::move(event->second));
}

// An incomplete line stays in the process's buffer until its end arrives, so one line split over
// two reads still gives one event.
void readLines(QProcess& helper, const app::Handle& events) {
  while (helper.canReadLine()) handleLine(events, helper.readLine());
}

// Read as it comes, so a helper that talks much there never blocks on a full pipe.
void drainErrors(QProcess& helper) {
  // The read stands before the level check on purpose of emptying the buffer: with debug logging
  // off the bytes are taken and thrown away.
  const QByteArray bytes = helper.readAllStandardError();
  if (bytes.isEmpty() || !log()->should_log(spdlog::level::debug)) return;
  for (const auto& line : bytes.split('\n'))
    if (!line.isEmpty()) log()->debug("Speech helper error output: {}", line.toStdString());
}

// The holder is taken weakly because it owns the recognizer, which owns the helper, whose
// connections hold this pointer; a strong one would close a circle and keep all of them alive.
// With the helper as context, the connections end with it.
void wire(QProcess& helper, app::Handle events, std::weak_ptr<core::Guarded<NativeSpeechRecognizer>> holder) {
  QObject::connect(&helper, &QProcess::readyReadStandardOutput, &helper,
                   [&helper, events] { readLines(helper, events); });
  QObject::connect(&helper, &QProcess::readyReadStandardError, &helper, [&helper] { drainErrors(helper); });
  // A failed start is left out here because start returns it to its caller as an error.
  QObject::connect(&helper, &QProcess::errorOccurred, &helper, [&helper](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) log()->warn("Speech helper: {}", helper.errorString().toStdString());
  });
  // Output still buffered is handed on before the helper is forgotten, so the last transcript is
  // not lost. Forgetting comes last because it schedules the process for deletion.
  QObject::connect(&helper, &QProcess::finished, &helper, [&helper, events, holder](int code, QProcess::ExitStatus) {
    readLines(helper, events);
    // A last line may end without its line end.
    if (QByteArray rest = helper.readAllStandardOutput(); !rest.isEmpty()) handleLine(events, std::move(rest));
    drainErrors(helper);
    log()->info("Speech helper stdout reader ended");
    log()->info("Speech helper exited with code {}", code);
    if (auto owner = holder.lock()) owner->with([&](NativeSpeechRecognizer& r) { r.forget(&helper); });
  });
}

// Starts the helper and waits, on the event loop, until it runs or could not be started.
QCoro::Task<bool> launched(QProcess& helper) {
  auto [tx, rx] = core::OneShot<bool>::make();
  const auto ran = QObject::connect(&helper, &QProcess::started, [tx] { tx->send(true); });
  const auto failed = QObject::connect(&helper, &QProcess::errorOccurred, [tx](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) tx->send(false);
  });
  helper.start(QIODevice::ReadWrite);
  const auto outcome = co_await rx;
  QObject::disconnect(ran);
  QObject::disconnect(failed);
  co_return outcome.value_or(false);
}

// Inits one at a time: a second waits for the first's helper and then finds it running.
core::AsyncMutex& initTurns() {
  static core::AsyncMutex turns;
  return turns;
}

// Must run under the start_helper turn: between the has_helper check and adopt lie awaits, in
// which a second start would also find no helper and launch another. The two references have to
// outlive the task.
QCoro::Task<core::Result<>> start(SpeechHolder& holder, const app::Handle& handle) {
  if (holder->with([](const NativeSpeechRecognizer& r) { return r.has_helper(); })) {
    log()->info("Speech helper already running, not starting another");
    co_return core::Result<>{};
  }
  auto path = helperPath();
  if (!path) co_return core::fail(path.error());
  log()->info("Looking for speech helper at: {}", path->string());
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as not found and does not throw.
  if (!fs::exists(*path, ec))
    co_return core::fail(core::ErrorKind::NotFound,
                         fmt::format("Speech helper not found. Looked for it at {}. Build the speech helper and put "
                                     "it there, or set {} to the absolute path of the helper program.",
                                     path->string(), kHelperVariable));
  log()->info("Starting speech helper from: {}", path->string());
  auto helper = std::make_unique<QProcess>();
  helper->setProgram(QString::fromStdString(path->string()));
  helper->setArguments({});
  wire(*helper, handle, holder);
  auto starting = launched(*helper);
  if (!co_await std::move(starting)) {
    // The reason is copied first, as killing the process could replace its error text.
    // Disconnecting then keeps the abandoned process from sending events; the unique_ptr deletes
    // it on return.
    const auto why = helper->errorString().toStdString();
    helper->disconnect();
    if (helper->state() != QProcess::NotRunning) {
      helper->kill();
      helper->waitForFinished(kQuitGraceMs);
    }
    co_return core::fail(fmt::format("Failed to spawn speech helper: {}", why));
  }
  log()->info("Speech helper started with PID: {}", helper->processId());
  // Ownership passes inside the lock, and adopt either keeps the process or schedules its
  // deletion.
  holder->with([&](NativeSpeechRecognizer& r) { r.adopt(helper.release()); });
  co_return core::Result<>{};
}

}  // namespace

NativeSpeechRecognizer::~NativeSpeechRecognizer() { stop(); }

// Covers a helper that ends right after starting: its finished signal calls forget while helper_
// is still null, which does nothing, and no second signal would come to clear a pointer stored
// now.
void NativeSpeechRecognizer::adopt(QProcess* helper) {
  // One that ended before it was handed over is not kept as if it ran.
  if (helper->state() == QProcess::NotRunning) {
    helper->deleteLater();
    return;
  }
  helper_ = helper;
}

// The comparison keeps the late ending of one helper from dropping another. Deletion is deferred
// because this is called from within the process's own finished signal.
void NativeSpeechRecognizer::forget(const QProcess* helper) {
  if (helper_ != helper) return;
  std::exchange(helper_, nullptr)->deleteLater();
}

// Success means that the line was accepted for writing or that no running helper could take it,
// not that the helper has acted on it.
core::Result<> NativeSpeechRecognizer::send_command(std::string_view word) {
  if (!helper_ || helper_->state() != QProcess::Running || !helper_->isWritable()) return {};
  const std::string line = fmt::format("{}\n", word);
  if (helper_->write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()))
    return core::fail(fmt::format("Failed to send command: {}", helper_->errorString().toStdString()));
  return {};
}

// The pointer is cleared first, so has_helper is false at once and a second call, such as the
// destructor's after an explicit stop, returns early. The unique_ptr deletes the process on each
// way out.
void NativeSpeechRecognizer::stop() {
  std::unique_ptr<QProcess> helper(std::exchange(helper_, nullptr));
  if (!helper) return;
  // Its ending is not news to anyone now, and nothing of it may reach the events any more.
  helper->disconnect();
  if (helper->state() == QProcess::NotRunning) return;
  if (helper->isWritable()) {
    helper->write("quit\n");
    helper->waitForBytesWritten(kQuitGraceMs);
    // Closing the input after "quit" also gives the helper an end of file, a second sign to leave
    // before it is killed.
    helper->closeWriteChannel();
  }
  if (helper->waitForFinished(kQuitGraceMs)) return;
  helper->kill();
  helper->waitForFinished(kQuitGraceMs);
}

// The wake word must be the whole line and carries true; the others carry their text. "FINAL:
// hello" gives voice_final with " hello", the blank kept, and a bare "STATUS:" gives an empty
// text.
std::optional<std::pair<std::string, Json>> event_for_line(std::string_view line) {
  if (line == "WAKE_WORD_DETECTED") return std::pair<std::string, Json>("voice_wake_word", true);
  static constexpr std::array<std::pair<std::string_view, const char*>, 5> kPrefixed{{
      {"STATUS:", "voice_status"},
      {"TRANSCRIPT:", "voice_transcript"},
      {"ACTION:", "voice_action"},
      {"ERROR:", "voice_error"},
      {"FINAL:", "voice_final"},
  }};
  for (const auto& [prefix, event] : kPrefixed)
    if (line.starts_with(prefix)) return std::pair<std::string, Json>(event, std::string(line.substr(prefix.size())));
  return std::nullopt;
}

QCoro::Task<core::Result<>> start_helper(SpeechHolder& holder, const app::Handle& handle) {
  auto pendingTurn = initTurns().lock();
  // The turn stays in this frame until the start has succeeded or failed, and only then does the
  // next caller get through.
  auto turn = co_await std::move(pendingTurn);
  auto starting = start(holder, handle);
  co_return co_await std::move(starting);
}

}  // namespace native_speech
