/*
 * Ties the settings and the counters to their file loaders; the counters start from a default
 * record.
 */
#include "features/tts/state.h"

#include "features/tts/files.h"

namespace tts {

State::State()
    : TTS_SETTINGS(load_tts_settings), TTS_STATS([] {
        TTSStats stored;
        load_tts_stats(stored);
        return stored;
      }) {}

}  // namespace tts
