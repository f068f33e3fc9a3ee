#pragma once
// The Twitch module's state record: the signed-in session, in memory only.
#include <optional>
#include <string>

#include "peers/status_feed.h"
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

// The record as commands receive it, behind its own mutex, with the feeds that tell the pages of
// each change of the broadcaster's session (the record get_twitch_status answers) and of the bot
// account's sign-in (get_twitch_bot_status's).
struct SharedState : core::Guarded<State> {
  commands::StatusFeed session{"twitch-status-changed"};
  commands::StatusFeed bot{"twitch-bot-status-changed"};
};

}  // namespace twitch
