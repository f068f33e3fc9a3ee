#pragma once
// The files of text-to-speech, in the application-support folder: "tts_settings.json",
// "tts_stats.json" and "tts_history.json", each one JSON value written whole, pretty-printed. A
// file that cannot be read leaves what memory holds and is logged; one that does not parse is set
// aside before anything writes over it. These block: call them off the event loop.
#include <filesystem>
#include <vector>

#include "features/tts/records.h"
#include "core/result.h"

namespace tts {

// The application-support folder, made when missing: "Failed to create data directory: {}".
core::Result<std::filesystem::path> get_tts_data_dir();

// The stored record, or the initial values when there is none or it cannot be used (logged).
TTSSettings load_tts_settings();
// The error text when the file could not be written.
core::Result<> save_tts_settings_to_disk(const TTSSettings& settings);

// Replaces the counters with the stored ones; leaves them as they are when there are none or they
// cannot be used (logged).
void load_tts_stats(TTSStats& stats);
void save_tts_stats_to_disk(const TTSStats& stats);

// The stored list as it stands; empty when there is none or it cannot be used (logged).
std::vector<TTSHistoryEntry> load_tts_history();
void save_tts_history(const std::vector<TTSHistoryEntry>& history);

}  // namespace tts
