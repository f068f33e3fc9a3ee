#pragma once
// The text-to-speech module's state record, part of the application's state. The application
// holds it shared, and the detached queue processor holds it too while it runs, so the processor
// never outlives it. The queue lives in memory only; the settings, the counters and the history
// mirror their files, each read by its first user.
//
// Every holder is a blocking mutex held briefly and never while a speech runs. Nested holds go in
// one order: TTS_QUEUE, TTS_SETTINGS, TTS_SPEAKING or TTS_STATS, TTS_HISTORY. The settings, the
// counters and the history are held across their own file work, so the threads that take them are
// never the event loop's.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include <sys/types.h>
#include <vector>

#include "features/tts/records.h"
#include "core/guarded.h"

namespace tts {

// How many speeches are under way; the queue's consumers wait on `finished` for their turn.
struct Speaking {
  std::mutex mutex;
  std::condition_variable finished;
  unsigned running = 0;
};

// The speech commands running now, so that exit can end them rather than leave them speaking.
struct Children {
  std::mutex mutex;
  std::set<pid_t> running;
};

struct State : std::enable_shared_from_this<State> {
  core::Guarded<std::deque<TTSRedemption>> TTS_QUEUE;  // oldest at the front
  Speaking TTS_SPEAKING;
  // A processor thread is alive. Cleared only under TTS_QUEUE, after the processor's last look at
  // an empty queue, so a message queued at that moment finds it clear and starts a new thread.
  std::atomic<bool> TTS_PROCESSOR_RUNNING{false};
  // Read from "tts_settings.json" once, by the first user; a save replaces it.
  core::LazyGuarded<TTSSettings> TTS_SETTINGS;
  // The stored counters, read by the first user.
  core::LazyGuarded<TTSStats> TTS_STATS;
  // Newest first, at most 50 after each addition; filled from its file whenever found empty.
  core::Guarded<std::vector<TTSHistoryEntry>> TTS_HISTORY;
  // Exit has begun: the processor takes no further message.
  std::atomic<bool> stopping{false};
  Children children;
  // Exit's hook that ends the running speeches is added by this record's first speech.
  std::once_flag exitHookAdded;

  State();
};

}  // namespace tts
