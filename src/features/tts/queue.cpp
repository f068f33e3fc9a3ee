/*
 * Takes messages into a queue, speaks them and keeps the counters and the history in step. A
 * message enters through tts_enqueue_redemption, is taken out by processorLoop or
 * tts_process_next, goes to speak_queued with no queue lock held, and ends in recordCompletion.
 * Enqueuing alone speaks nothing: one of the two has to be started by a caller. Where locks are
 * nested, the queue comes before the settings or the statistics, and the statistics before the
 * history; another order could make two threads wait for each other for good.
 */
#include "features/tts/queue.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "features/tts/files.h"
#include "features/tts/speech.h"
#include "features/tts/state.h"
#include "core/json.h"
#include "core/logging.h"

namespace tts {
namespace {

auto logger() { return core::log("tts"); }

constexpr auto kProcessorPause = std::chrono::milliseconds(300);

// Adds in 64 bits and caps the sum, so a counter stays at its maximum and does not wrap:
// 4294967290 plus 10 gives 4294967295.
std::uint32_t plus(std::uint32_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(a + b, std::numeric_limits<std::uint32_t>::max()));
}
// Stops at zero, where unsigned subtraction would wrap to a huge number: 5 less 2 is 3, but 2 less
// 5 is 0.
std::uint32_t minus(std::uint32_t a, std::uint64_t b) { return a > b ? static_cast<std::uint32_t>(a - b) : 0; }

std::uint64_t unixSecondsNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which is answered as 0 because the cast would
  // turn it into an enormous time.
  return since.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The lock ends with this function, so others can add or remove messages while the one taken is
// being spoken.
std::optional<TTSRedemption> takeOldest(State& state) {
  auto queue = state.TTS_QUEUE.lock();
  if (queue->empty()) return std::nullopt;
  TTSRedemption oldest = std::move(queue->front());
  queue->pop_front();
  return oldest;
}

// Held by the caller: the statistics.
void countCompletion(TTSStats& stats) {
  stats.pending_count = minus(stats.pending_count, 1);
  stats.completed_count = plus(stats.completed_count, 1);
  // Written while the caller still holds the statistics, so two completions cannot save their
  // counters in the wrong order.
  save_tts_stats_to_disk(stats);
}

// Held by the caller: the history.
void fillHistory(std::vector<TTSHistoryEntry>& history) {
  // Reads the file only while memory is empty. Without this, the first message spoken in a run
  // would save a one-entry list over the stored history.
  if (!history.empty()) return;
  if (auto stored = load_tts_history(); !stored.empty()) history = std::move(stored);
}

void recordInHistory(std::vector<TTSHistoryEntry>& history, const TTSRedemption& spoken) {
  fillHistory(history);
  // An id already in the list is not added again and keeps its old place and time.
  const bool known = std::any_of(history.begin(), history.end(), [&](const auto& e) { return e.id == spoken.id; });
  if (!known) {
    history.insert(history.begin(), TTSHistoryEntry{spoken.id, spoken.user_name, spoken.text, spoken.reward_title,
                                                    spoken.cost, unixSecondsNow()});
    // The newest entry sits at the front, so cutting the end drops the oldest: a 51st entry pushes
    // out the last one.
    if (history.size() > kHistoryLimit) history.resize(kHistoryLimit);
  }
  save_tts_history(history);
}

// Both locks last until the function returns, so the statistics stay held while the history file
// is written.
void recordCompletion(const TTSRedemption& spoken, State& state) {
  auto stats = state.TTS_STATS.lock();
  countCompletion(*stats);
  auto history = state.TTS_HISTORY.lock();
  recordInHistory(*history, spoken);
}

// Holds the record for as long as it runs.
void processorLoop(const std::shared_ptr<State>& kept) {
  // The thread is detached and nobody joins it; the shared pointer is what keeps the state alive
  // under it.
  State& s = *kept;
  while (true) {
    std::optional<TTSRedemption> next;
    {
      // The flag is cleared under the queue's lock, after the last look: a message appended after
      // it finds the processor stopped and starts a new one.
      auto queue = s.TTS_QUEUE.lock();
      // A stop is noticed only here, between messages, and leaves whatever is still queued where
      // it is.
      if (queue->empty() || s.stopping) {
        s.TTS_PROCESSOR_RUNNING = false;
        logger()->info("[TTS] Queue empty, stopping processor");
        return;
      }
      next = std::move(queue->front());
      queue->pop_front();
    }
    logger()->info("[TTS] Processing: {} said '{}'", next->user_name, next->text);
    // A message that could not be spoken still counts as done: it has left the queue for good.
    if (auto spoken = speak_queued(next->text, s); !spoken)
      logger()->error("[TTS] Failed to speak: {}", spoken.error().text);
    recordCompletion(*next, s);
    // Sleeps with no lock held, so messages can be queued during the pause. It also runs after the
    // last message, before the loop finds the queue empty.
    std::this_thread::sleep_for(kProcessorPause);
  }
}

}  // namespace

core::Result<TTSStats> tts_enqueue_redemption(TTSRedemption redemption, State& s) {
  // Held to the end, so the length tested below is still true when the message is appended.
  auto queue = s.TTS_QUEUE.lock();
  {
    auto settings = s.TTS_SETTINGS.lock();
    // With a maximum of 3 and 3 messages waiting, the next is refused; with queue_enabled off, the
    // length is not limited.
    if (settings->queue_enabled && queue->size() >= settings->max_queue_length)
      return core::fail(core::ErrorKind::Refused, "TTS queue is full");
    if (!settings->enabled) return core::fail(core::ErrorKind::Refused, "TTS is disabled");
  }
  auto stats = s.TTS_STATS.lock();
  stats->total_redemptions = plus(stats->total_redemptions, 1);
  stats->pending_count = plus(stats->pending_count, 1);
  stats->total_points_spent = plus(stats->total_points_spent, redemption.cost);
  // Has to come before the push, which moves the message's texts away.
  logger()->info("TTS Redemption queued: {} - {} ({} points)", redemption.user_name, redemption.text, redemption.cost);
  queue->push_back(std::move(redemption));
  return *stats;
}

void start_tts_queue_processor(State& s) {
  // Setting the flag and reading its old value is one atomic step, so of two simultaneous callers
  // only one sees false and starts a thread.
  if (s.TTS_PROCESSOR_RUNNING.exchange(true)) {
    logger()->debug("[TTS] Queue processor already running");
    return;
  }
  logger()->info("[TTS] Starting queue processor");
  try {
    // The state must already be owned by a shared_ptr, or shared_from_this throws.
    std::thread(processorLoop, s.shared_from_this()).detach();
  } catch (const std::system_error& error) {
    // Cleared again because no thread exists to do it; otherwise each later call would believe a
    // processor is running.
    s.TTS_PROCESSOR_RUNNING = false;
    logger()->error("[TTS] Could not start the queue processor: {}", error.what());
  }
}

core::Result<std::optional<TTSRedemption>> tts_process_next(State& state) {
  auto next = takeOldest(state);
  // An empty queue is a success holding no message, so callers can tell it from a failed speech.
  if (!next) return std::optional<TTSRedemption>();
  if (auto spoken = speak_queued(next->text, state); !spoken) return core::fail(std::move(spoken.error()));
  recordCompletion(*next, state);
  logger()->info("TTS Redemption completed: {}", next->id);
  return next;
}

std::vector<TTSRedemption> tts_get_queue(State& state) {
  auto queue = state.TTS_QUEUE.lock();
  return {queue->begin(), queue->end()};
}

bool tts_remove_from_queue(const std::string& id, State& state) {
  auto queue = state.TTS_QUEUE.lock();
  auto found = std::find_if(queue->begin(), queue->end(), [&](const TTSRedemption& r) { return r.id == id; });
  if (found == queue->end()) return false;
  queue->erase(found);
  auto stats = state.TTS_STATS.lock();
  stats->pending_count = minus(stats->pending_count, 1);
  logger()->info("TTS Redemption removed from queue: {}", id);
  return true;
}

void tts_clear_queue(State& state) {
  auto queue = state.TTS_QUEUE.lock();
  // Counted before the queue is emptied, since both the pending count and the log line need the
  // old size.
  const std::size_t count = queue->size();
  auto stats = state.TTS_STATS.lock();
  stats->pending_count = minus(stats->pending_count, count);
  queue->clear();
  logger()->info("TTS queue cleared ({} items)", count);
}

TTSStats tts_get_stats(State& state) {
  auto stats = state.TTS_STATS.lock();
  if (stats->total_redemptions == 0 && stats->completed_count == 0) load_tts_stats(*stats);
  return *stats;
}

void tts_reset_stats(State& state) {
  auto stats = state.TTS_STATS.lock();
  *stats = TTSStats{};
  // tts_get_stats reloads the file while its two counters are 0, so a reset kept only in memory
  // would be undone by the next read.
  save_tts_stats_to_disk(*stats);
  logger()->info("TTS stats reset");
}

std::vector<TTSHistoryEntry> tts_get_history(State& state) {
  auto history = state.TTS_HISTORY.lock();
  fillHistory(*history);
  return *history;
}

TTSSettings tts_get_settings(State& state) { return state.TTS_SETTINGS.snapshot(); }

core::Result<> tts_save_settings(TTSSettings settings, State& state) {
  auto held = state.TTS_SETTINGS.lock();
  *held = std::move(settings);
  // The lock is kept during the write, so two saves cannot leave the file with one set of settings
  // and memory with the other.
  auto saved = save_tts_settings_to_disk(*held);
  logger()->info("TTS settings saved");
  return saved;
}

TTSOverlayState get_tts_overlay_state(State& state) {
  TTSOverlayState overlay;
  // Each lock is released before the next is taken, so the parts can differ by a moment: a message
  // accepted after this copy is missing from the queue but may already be in the counters.
  overlay.queue = tts_get_queue(state);
  overlay.settings = state.TTS_SETTINGS.snapshot();
  overlay.stats = state.TTS_STATS.snapshot();
  return overlay;
}

std::string get_tts_state_json(State& state) {
  return core::json::dump(core::json::write(get_tts_overlay_state(state)));
}

}  // namespace tts
