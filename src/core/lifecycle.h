#pragma once
// Process lifecycle: SIGINT and SIGTERM reach QCoreApplication::quit() through a socket notifier,
// and shutdown hooks run in reverse order of registration once the event loop has returned.
#include <functional>
#include <string>

namespace core {

// Installs the signal hop; call once the application object exists.
void quitOnSignals();

// Registers a hook that stops something started earlier (a thread, a server, a page).
void addShutdownHook(std::string name, std::function<void()> hook);

// Runs and forgets the hooks, last registered first.
void runShutdownHooks();

// True from the moment exit starts; the bridge refuses new calls from then on.
bool exitStarted();
void beginExit();

}  // namespace core
