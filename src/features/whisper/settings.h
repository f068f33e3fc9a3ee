#pragma once
// The streamer's speech-recognition choices ("whisper_settings.json" in the application-support
// folder): the dictation model and hotkey, subtitles, wake-word voice commands, the subtitle model
// and an optional custom folder for the downloaded models. Every call reads or writes the file
// afresh; nothing is cached between calls.
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "core/json.h"
#include "core/result.h"

namespace whisper {

std::string default_wake_word();
std::string default_subtitle_model();

struct WhisperSettings {
  std::string model_size = "small";
  std::string language = "en";
  bool translate_to_english = false;
  std::string dictation_hotkey = "Backquote";
  bool subtitle_enabled = false;
  bool auto_load_model = false;
  bool voice_commands_enabled = false;
  std::string wake_word = default_wake_word();
  std::string subtitle_model_size = default_subtitle_model();
  std::optional<std::string> model_dir;  // a custom model folder; blank counts as none

  bool operator==(const WhisperSettings&) const = default;
};

// The file's path; the folder is created when missing.
core::Result<std::filesystem::path> get_whisper_settings_path();

// The record on disk, or the defaults when there is no file (nothing is written then).
core::Result<WhisperSettings> get_whisper_settings();
core::Result<> save_whisper_settings(WhisperSettings settings);

// The processor transcription runs on; the page recommends its first model from it.
std::string get_compute_backend();

}  // namespace whisper

// The first five keys are required; the others fall back to the defaults above.
template <>
struct core::json::Record<whisper::WhisperSettings> {
  using S = whisper::WhisperSettings;
  static constexpr std::string_view name = "WhisperSettings";
  static constexpr auto fields = std::make_tuple(
      field("model_size", &S::model_size), field("language", &S::language),
      field("translate_to_english", &S::translate_to_english), field("dictation_hotkey", &S::dictation_hotkey),
      field("subtitle_enabled", &S::subtitle_enabled), withDefault("auto_load_model", &S::auto_load_model),
      withDefault("voice_commands_enabled", &S::voice_commands_enabled), withDefault("wake_word", &S::wake_word),
      withDefault("subtitle_model_size", &S::subtitle_model_size), withDefault("model_dir", &S::model_dir));
};
