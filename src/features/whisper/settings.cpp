/*
 * Loads and stores the speech settings as one pretty-printed JSON record. Reading and saving both
 * start from get_whisper_settings_path, which makes sure the folder exists, so a failure there
 * comes back before any file is touched. A missing file is a normal first run and yields the
 * defaults, while an unreadable or unparsable one is an error the caller has to handle.
 */
#include "features/whisper/settings.h"

#include <system_error>

#include <fmt/format.h>

#include "features/settings/app_support.h"
#include "core/files.h"
#include "core/logging.h"

namespace whisper {

std::string default_wake_word() { return "Hey stream"; }
std::string default_subtitle_model() { return "distil-medium.en"; }

core::Result<std::filesystem::path> get_whisper_settings_path() {
  auto folder = settings::appSupportFolder();
  if (!folder) return core::fail(folder.error());
  std::error_code ec;
  // A failed existence check also counts as missing; create_directories then sets ec afresh, so
  // only its own outcome decides.
  if (!std::filesystem::exists(*folder, ec)) {
    std::filesystem::create_directories(*folder, ec);
    if (ec) return core::fail(fmt::format("Failed to create data directory: {}", ec.message()));
  }
  return *folder / "whisper_settings.json";
}

core::Result<WhisperSettings> get_whisper_settings() {
  auto path = get_whisper_settings_path();
  if (!path) return core::fail(path.error());
  auto text = core::files::readIfExists(*path);
  if (!text) return core::fail(fmt::format("Failed to read whisper settings: {}", text.error()));
  // The outer result says whether the read worked, the inner optional whether there was a file at
  // all.
  if (!*text) return WhisperSettings{};
  auto record = core::json::readText<WhisperSettings>(**text);
  // Reads keep failing until the file is repaired; the next save moves it aside first.
  if (!record)
    return core::fail(core::ErrorKind::BadInput, fmt::format("Failed to parse whisper settings: {}", record.error()));
  return *record;
}

core::Result<> save_whisper_settings(WhisperSettings settings) {
  auto path = get_whisper_settings_path();
  if (!path) return core::fail(path.error());
  auto text = core::json::dumpPretty(core::json::write(settings));
  if (auto written = core::files::writeWhole(*path, text, {.check = core::files::holds<WhisperSettings>()}); !written)
    return core::fail(fmt::format("Failed to write whisper settings: {}", written.error()));
  core::log("whisper")->info("[Whisper] Settings saved");
  return {};
}

// Our runtime computes on the CPU through OpenBLAS.
std::string get_compute_backend() { return "CPU"; }

}  // namespace whisper
