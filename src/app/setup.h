#pragma once
// The setup hook: runs on the main thread once the event loop is ready and the main window
// exists (hidden). A failure here ends the program.
#include "core/result.h"

namespace shell {
class Shell;
}

namespace app {

class Program;

core::Result<> setup(Program& program, shell::Shell& shell);

// Starts the thread that shows window "main" 100 ms later.
core::Result<> startShowStep(shell::Shell& shell);

}  // namespace app
