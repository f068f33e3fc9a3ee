// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/whisper/capture.h"
#include "features/whisper/catalogue.h"
#include "features/whisper/dictation.h"
#include "features/whisper/model_dir.h"
#include "features/whisper/models.h"
#include "features/whisper/settings.h"
#include "features/whisper/subtitles.h"
#include "features/whisper/voice_commands.h"

namespace whisper {

void registerCommands(commands::Registry& r) {
  // Speech settings, the model catalogue and the model folder
  r.sync<&whisper::get_whisper_settings>("get_whisper_settings", {});
  r.sync<&whisper::save_whisper_settings>("save_whisper_settings", {"settings"});
  r.sync<&whisper::get_compute_backend>("get_compute_backend", {});
  r.sync<&whisper::get_downloaded_models>("get_downloaded_models", {});
  r.sync<&whisper::get_model_cache_base_path>("get_model_cache_base_path", {});
  r.sync<&whisper::get_whisper_model_dir>("get_whisper_model_dir", {});
  r.sync<&whisper::set_whisper_model_dir>("set_whisper_model_dir", {"path"});
  r.sync<&whisper::delete_model>("delete_model", {"modelSize"});
  r.sync<&whisper::reveal_model_cache_in_explorer>("reveal_model_cache_in_explorer", {});
  r.async<&whisper::move_whisper_models>("move_whisper_models", {"from", "to"});
  r.sync<&whisper::get_download_progress>("get_download_progress", {"modelId"});

  // Speech model download and loading, file transcription and the microphone's name
  r.async<&whisper::download_model>("download_model", {"modelSize"});
  r.async<&whisper::get_download_status>("get_download_status", {});
  r.async<&whisper::load_whisper_model>("load_whisper_model", {"modelSize"});
  r.async<&whisper::unload_whisper_model>("unload_whisper_model", {});
  r.async<&whisper::set_whisper_app_handle>("set_whisper_app_handle", {});
  r.async<&whisper::get_whisper_status>("get_whisper_status", {});
  r.async<&whisper::transcribe_audio_file>("transcribe_audio_file", {"filePath"});
  r.async<&whisper::get_default_mic_name>("get_default_mic_name", {});

  // Dictation: the hotkey and the record button
  r.async<&whisper::register_dictation_hotkey>("register_dictation_hotkey", {"hotkey"});
  r.async<&whisper::unregister_dictation_hotkey>("unregister_dictation_hotkey", {"hotkey"});
  r.async<&whisper::start_dictation_recording>("start_dictation_recording", {});
  r.async<&whisper::stop_dictation_recording>("stop_dictation_recording", {});

  // Voice commands: the streamer's own after the wake word, the built-in phrases, the speech helper
  r.async<&whisper::get_whisper_voice_commands>("get_whisper_voice_commands", {});
  r.async<&whisper::save_whisper_voice_commands>("save_whisper_voice_commands", {"commands"});

  // Live subtitles and the subtitle overlay's look
  r.async<&whisper::start_subtitle_mode>("start_subtitle_mode", {});
  r.async<&whisper::set_subtitle_model>("set_subtitle_model", {"modelSize"});
  r.async<&whisper::stop_subtitle_mode>("stop_subtitle_mode", {});
  r.sync<&whisper::is_subtitle_mode_active>("is_subtitle_mode_active", {});
}

}  // namespace whisper
