#pragma once
// The program's object graph without its windows: the shared state, the speech-recogniser holder,
// the event bus, the application handle and the registry of every command. The shell puts windows
// around it; tests and the headless entry use it as it is.
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/registry.h"
#include "core/files.h"
#include "peers/native_speech/native_speech.h"
#include "shell/handle.h"
#include "shell/events.h"

class QCoreApplication;

namespace state {
struct AppState;
}

namespace shell {
class GlobalShortcuts;
}

namespace app {

class Program {
 public:
  Program();
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // What the commands take by reference: the state, each module's record, the speech-recogniser
  // holder and the handle.
  const Injections& injected() const { return injections_; }
  // One module's record, found as the commands are given it. A file that holds the program
  // includes the headers of the records it reaches and no others, so a change to one record
  // rebuilds only its own readers.
  template <class Record>
  Record& record() {
    Record* found = injections_.find<Record>();
    if (!found) std::terminate();  // every record is injected at construction
    return *found;
  }
  // One call as the page makes it: its name and its arguments' JSON text.
  void invoke(std::string name, std::string_view argsJson, Completion complete);
  QCoro::Task<Reply> call(std::string name, std::string argsJson);

  // First: in use before the state's records read their files, and until the last of them is gone.
  core::files::SetAsideLog setAside;
  native_speech::SpeechHolder speech;

 private:
  std::unique_ptr<state::AppState> ownedState_;

 public:
  // Each module's record, behind a pointer for the reason record() gives.
  state::AppState& state;
  shell::EventBus events;
  Handle handle;
  Registry registry;
  // The global-shortcut extension, made by the setup hook and ended by its shutdown hook; the
  // handle points at it meanwhile.
  std::unique_ptr<shell::GlobalShortcuts> globalShortcuts;

 private:
  Injections injections_;
  int setAsideWatch_ = 0;
};

// Runs the event loop until quit, then the exit clean-up of the state in a nested loop that
// excludes user input, then the shutdown hooks. Returns the loop's exit code.
int runLoop(QCoreApplication& app, state::AppState& state);

// The clean-up of the final exit event: speech state first, then the OBS connection.
QCoro::Task<> shutdown_cleanup(state::AppState& state);

}  // namespace app
