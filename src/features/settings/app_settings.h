#pragma once
// The streamer's general preferences ("app_settings.json" in the application-support folder):
// appearance, start at login, global push-to-talk with its audio ducking, overlay resolution.
// Every call reads or writes the file afresh; nothing is cached between calls.
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>

#include "core/json.h"
#include "core/result.h"

namespace settings {

std::string default_ptt_hotkey();
std::string default_divede_resolution();

struct AppSettings {
  bool darkMode = true;
  bool reduceAnimations = true;
  bool soundEffects = true;
  bool voiceFeedback = true;
  bool launchAtLogin = false;
  bool globalPttEnabled = false;
  std::string globalPttHotkey = default_ptt_hotkey();
  std::uint8_t globalPttDuckVolume = 20;  // percent
  std::string globalPttMicSource;         // an OBS input name, empty for none
  std::string globalPttAudioSource;       // an OBS input name, empty for none
  std::string divedeResolution = default_divede_resolution();
  std::uint32_t customResolutionWidth = 1920;
  std::uint32_t customResolutionHeight = 1080;

  bool operator==(const AppSettings&) const = default;
};

// The file's path inside the application-support folder, which is created when missing.
core::Result<std::filesystem::path> get_app_settings_path();

// Commands.
core::Result<AppSettings> get_app_settings();
core::Result<> save_app_settings(AppSettings settings);

}  // namespace settings

// Every key may be missing (it takes its default); unknown keys are skipped.
template <>
struct core::json::Record<settings::AppSettings> {
  using S = settings::AppSettings;
  static constexpr std::string_view name = "AppSettings";
  static constexpr auto fields = std::make_tuple(
      withDefault("darkMode", &S::darkMode), withDefault("reduceAnimations", &S::reduceAnimations),
      withDefault("soundEffects", &S::soundEffects), withDefault("voiceFeedback", &S::voiceFeedback),
      withDefault("launchAtLogin", &S::launchAtLogin), withDefault("globalPttEnabled", &S::globalPttEnabled),
      withDefault("globalPttHotkey", &S::globalPttHotkey), withDefault("globalPttDuckVolume", &S::globalPttDuckVolume),
      withDefault("globalPttMicSource", &S::globalPttMicSource),
      withDefault("globalPttAudioSource", &S::globalPttAudioSource),
      withDefault("divedeResolution", &S::divedeResolution),
      withDefault("customResolutionWidth", &S::customResolutionWidth),
      withDefault("customResolutionHeight", &S::customResolutionHeight));
};
