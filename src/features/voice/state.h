#pragma once
// The voice module's state record: the wake word and what was last heard.
#include <optional>
#include <string>

#include "core/guarded.h"

namespace voice {

struct State {
  std::string wake_word = "Hey Divede";
  std::optional<std::string> last_command;
  bool enabled = true;
  bool listening = false;
};

using SharedState = core::Guarded<State>;

}  // namespace voice
