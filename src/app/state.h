#pragma once
// The shared application state: four records, each behind its own mutex, created once at start
// and handed to every command that asks for it. Nothing in it is saved.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/hue/records.h"
#include "core/guarded.h"

namespace state {

struct OBSState {
  std::string host = "localhost";
  std::optional<std::string> password;
  std::optional<std::string> current_scene;
  std::uint16_t port = 4455;
  bool connected = false;
  bool streaming = false;
  bool recording = false;
};

struct TwitchState {
  std::optional<std::string> user_id;
  std::optional<std::string> user_name;  // the display name
  std::optional<std::string> channel_id;
  std::optional<std::string> access_token;  // in memory only
  std::optional<std::string> broadcaster_type;
  bool connected = false;
  bool authenticated = false;
};

struct HueState {
  std::vector<hue::Light> lights;
  std::vector<hue::Room> rooms;
  std::optional<std::string> bridge_ip;
  std::optional<std::string> username;
  bool connected = false;
};

struct VoiceState {
  std::string wake_word = "Hey Divede";
  std::optional<std::string> last_command;
  bool enabled = true;
  bool listening = false;
};

struct AppState {
  core::Guarded<OBSState> obs;
  core::Guarded<TwitchState> twitch;
  core::Guarded<HueState> hue;
  core::Guarded<VoiceState> voice;
};

}  // namespace state
