#pragma once
// The light bridge module's state record: the bridge it talks to and what it last reported.
#include <optional>
#include <string>
#include <vector>

#include "peers/hue/records.h"
#include "shell/status_feed.h"
#include "core/guarded.h"

namespace hue {

struct State {
  std::vector<Light> lights;
  std::vector<Room> rooms;
  std::optional<std::string> bridge_ip;
  std::optional<std::string> username;
  bool connected = false;
};

// The record behind its own mutex, with the feed that tells the pages of each change of what
// get_hue_status answers.
struct SharedState : core::Guarded<State> {
  shell::StatusFeed status{"hue-status-changed"};
};

}  // namespace hue
