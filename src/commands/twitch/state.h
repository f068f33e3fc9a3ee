#pragma once
// The Twitch module's state record: the signed-in session, in memory only.
#include <optional>
#include <string>

#include "core/guarded.h"

namespace twitch {

struct State {
  std::optional<std::string> user_id;
  std::optional<std::string> user_name;  // the display name
  std::optional<std::string> channel_id;
  std::optional<std::string> access_token;  // in memory only
  std::optional<std::string> broadcaster_type;
  bool connected = false;
  bool authenticated = false;
};

// The record as commands receive it, behind its own mutex.
using SharedState = core::Guarded<State>;

}  // namespace twitch
