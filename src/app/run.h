#pragma once

namespace app {

// Starts the logger, assembles the shell around the command registry, runs the event loop and
// cleans up at exit. Returns the process's exit code.
int run(int argc, char** argv);

}  // namespace app
