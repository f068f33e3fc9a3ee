#pragma once
// The process extension: exit and restart, both through the normal exit path so the clean-up
// runs. "plugin:process|exit" {code?}, "plugin:process|restart".
namespace shell {

class Extensions;

void addProcess(Extensions& extensions);

// Ends the event loop and asks for a fresh instance once the clean-up is done.
void requestRestart();
bool restartRequested();
// Called after the exit clean-up: starts the new instance when a restart was asked for.
void relaunchIfRequested();

}  // namespace shell
