#pragma once
// The shared settings file "settings.json" in the application-support folder: the saved OBS
// connection, the broadcaster's and the bot's sign-in, the scene-switch and light-scene reward
// configurations, the two chaos-mode flags and the focus-mode hotkey.
//
// Nothing is cached: every operation reads the file anew and every change rewrites it whole. One
// process-wide lock covers every load and save and each load-change-save of a section, so no
// helper loses another's change. The access tokens and the OBS password live in the credential
// store once it has taken them; the file keeps an empty text in their place.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace settings {

struct OBSSettings {
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> password;  // left out of the file when absent
  bool auto_connect = false;
};

// The broadcaster's sign-in.
struct TwitchSettings {
  std::string access_token;
  std::string user_id;
  std::string user_name;  // the login name
};

// The bot account's sign-in.
struct TwitchBotSettings {
  std::string access_token;
  std::string user_id;
  std::string user_name;
};

struct SceneSwitchConfigPersisted {
  std::string reward_id;
  std::string reward_title;
  std::optional<std::string> target_scene;
  bool auto_fulfill = false;
  std::optional<std::uint32_t> duration_seconds;
  std::optional<std::string> return_scene;
};

struct SmartHomeConfigPersisted {
  std::string reward_id;
  std::string reward_title;
  std::optional<std::string> hue_scene_id;
  std::optional<std::string> hue_group_id;
  bool auto_fulfill = false;
  std::optional<std::uint32_t> duration_seconds;
  std::optional<std::string> return_scene_id;
};

// A value-initialised record is the default record: no sections, empty lists, flags off and an
// empty hotkey (which the hotkey readers take as default_focus_mode_hotkey()). A file that lacks
// the hotkey member reads as default_focus_mode_hotkey().
struct PersistedSettings {
  std::optional<OBSSettings> obs;
  std::optional<TwitchSettings> twitch;
  std::optional<TwitchBotSettings> twitch_bot;
  std::vector<SceneSwitchConfigPersisted> scene_switch_configs;
  std::vector<SmartHomeConfigPersisted> smart_home_configs;
  bool smart_home_chaos_mode = false;
  bool scene_switch_chaos_mode = false;
  std::string focus_mode_hotkey;
};

std::string default_focus_mode_hotkey();

// ---- file operations -------------------------------------------------------------------------

// The full path of "settings.json"; creates its folder when missing.
core::Result<std::filesystem::path> get_settings_path();
// The file work runs off the event loop and returns a task. A save never waits for the
// credential store; a load waits only for a secret not read from it yet.

// The store keys of the file's secret members, read from the store at start-up.
std::vector<std::string> secretKeys();
// The record with its secrets filled in from the credential store.
QCoro::Task<core::Result<PersistedSettings>> load_settings();
QCoro::Task<core::Result<>> save_settings(PersistedSettings settings);

// ---- section helpers: load (or start from the default record), change one member, save ------

QCoro::Task<core::Result<>> save_obs_settings(OBSSettings obs);
QCoro::Task<core::Result<>> clear_obs_settings();
QCoro::Task<core::Result<>> save_twitch_settings(TwitchSettings twitch);
QCoro::Task<core::Result<>> clear_twitch_settings();
QCoro::Task<core::Result<>> save_twitch_bot_settings(TwitchBotSettings bot);
QCoro::Task<core::Result<>> clear_twitch_bot_settings();
QCoro::Task<core::Result<>> save_scene_switch_configs(std::vector<SceneSwitchConfigPersisted> configs);
QCoro::Task<core::Result<>> save_smart_home_configs(std::vector<SmartHomeConfigPersisted> configs);
QCoro::Task<core::Result<>> save_scene_switch_chaos_mode(bool enabled);
QCoro::Task<core::Result<>> save_smart_home_chaos_mode(bool enabled);
// The focus-mode hotkey, stored exactly as given.
QCoro::Task<core::Result<>> save_focus_mode_hotkey(std::string hotkey);

// ---- readers: a file that cannot be loaded counts as the default record ---------------------

QCoro::Task<std::optional<TwitchBotSettings>> get_twitch_bot_settings();
// These read the file alone, without the credential store. A file that does not parse gives an
// empty list; one that could not be read gives the read's error.
core::Result<std::vector<SceneSwitchConfigPersisted>> load_scene_switch_configs();
core::Result<std::vector<SmartHomeConfigPersisted>> load_smart_home_configs();

// The record as the file holds it, without the credential store, every secret blanked: what a
// page may see.
core::Result<PersistedSettings> load_blanked();

}  // namespace settings

template <>
struct core::json::Record<settings::OBSSettings> {
  using T = settings::OBSSettings;
  static constexpr std::string_view name = "OBSSettings";
  static constexpr auto fields =
      std::make_tuple(field("host", &T::host), field("port", &T::port), omitIfNone("password", &T::password),
                      field("auto_connect", &T::auto_connect));
};

template <>
struct core::json::Record<settings::TwitchSettings> {
  using T = settings::TwitchSettings;
  static constexpr std::string_view name = "TwitchSettings";
  static constexpr auto fields = std::make_tuple(field("access_token", &T::access_token), field("user_id", &T::user_id),
                                                 field("user_name", &T::user_name));
};

template <>
struct core::json::Record<settings::TwitchBotSettings> {
  using T = settings::TwitchBotSettings;
  static constexpr std::string_view name = "TwitchBotSettings";
  static constexpr auto fields = std::make_tuple(field("access_token", &T::access_token), field("user_id", &T::user_id),
                                                 field("user_name", &T::user_name));
};

template <>
struct core::json::Record<settings::SceneSwitchConfigPersisted> {
  using T = settings::SceneSwitchConfigPersisted;
  static constexpr std::string_view name = "SceneSwitchConfigPersisted";
  static constexpr auto fields =
      std::make_tuple(field("reward_id", &T::reward_id), field("reward_title", &T::reward_title),
                      field("target_scene", &T::target_scene), field("auto_fulfill", &T::auto_fulfill),
                      field("duration_seconds", &T::duration_seconds), field("return_scene", &T::return_scene));
};

template <>
struct core::json::Record<settings::SmartHomeConfigPersisted> {
  using T = settings::SmartHomeConfigPersisted;
  static constexpr std::string_view name = "SmartHomeConfigPersisted";
  static constexpr auto fields =
      std::make_tuple(field("reward_id", &T::reward_id), field("reward_title", &T::reward_title),
                      field("hue_scene_id", &T::hue_scene_id), field("hue_group_id", &T::hue_group_id),
                      field("auto_fulfill", &T::auto_fulfill), field("duration_seconds", &T::duration_seconds),
                      field("return_scene_id", &T::return_scene_id));
};

template <>
struct core::json::Record<settings::PersistedSettings> {
  using T = settings::PersistedSettings;
  static constexpr std::string_view name = "PersistedSettings";
  static constexpr auto fields = std::make_tuple(withDefault("obs", &T::obs), withDefault("twitch", &T::twitch),
                                                 withDefault("twitch_bot", &T::twitch_bot),
                                                 withDefault("scene_switch_configs", &T::scene_switch_configs),
                                                 withDefault("smart_home_configs", &T::smart_home_configs),
                                                 withDefault("smart_home_chaos_mode", &T::smart_home_chaos_mode),
                                                 withDefault("scene_switch_chaos_mode", &T::scene_switch_chaos_mode),
                                                 withDefault("focus_mode_hotkey", &T::focus_mode_hotkey));
};
