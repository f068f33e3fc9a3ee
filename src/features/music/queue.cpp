/*
 * Changes and reads the song queue and its limits on behalf of the pages, the overlay server and
 * chat. A command hands its work to another thread, which takes the record's lock, edits the state
 * in place, writes the file if the change is one to keep, and copies out the answer before the
 * lock goes. Adding a song first waits for its look-up, with no lock held, and only then checks
 * the limits. The queue, current song and history form one chain: songs enter at the back of the
 * queue, leave from its front to become current, and a skip moves them into the history.
 */
#include "features/music/queue.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "peers/yt_dlp/lookup.h"
#include "features/settings/app_support.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace music {
namespace {

using core::Result;

constexpr std::string_view kStateFile = "music_state.json";
constexpr std::string_view kSettingsFile = "music_settings.json";

auto logger() { return core::log("music"); }

// An existing folder is no error for create_directories, so this can run before each read and
// write. The error_code overload turns a failure into a result instead of an exception.
Result<std::filesystem::path> dataFolder() {
  auto folder = settings::appSupportFolder();
  if (!folder) return folder;
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return core::fail(error.message());
  return folder;
}

// Every caller goes on whatever the write did: the change stays in memory.
void save_music_state(const MusicQueueState& state) {
  auto path = get_music_state_path();
  if (!path) {
    logger()->warn("[Music] Failed to save: {}", path.error().text);
    return;
  }
  const auto text = core::json::dumpPretty(core::json::write(state));
  if (auto written = core::files::writeWhole(*path, text, {.check = core::files::holds<MusicQueueState>()}); !written)
    logger()->warn("[Music] Failed to save: {}", written.error().text);
}

// One change under the queue's lock, saved before the lock goes; answers the state it left.
template <class Edit>
MusicQueueState change(SharedState& music, Edit edit) {
  // The answer is a copy made while the lock is held, so callers can log or inspect it afterwards
  // without locking again. An edit that may turn out to change nothing, or may be refused, takes
  // the lock itself instead, because this saves every time.
  return music.MUSIC_STATE.with([&](MusicQueueState& state) {
    edit(state);
    save_music_state(state);
    return state;
  });
}

// The first queued song becomes current, from its start, playing.
void startNext(MusicQueueState& state) {
  // The queue must not be empty, which both callers check first. The song is moved out before its
  // emptied slot is erased.
  state.currentSong = std::move(state.queue.front());
  state.queue.erase(state.queue.begin());
  state.positionSeconds = 0;
  state.isPlaying = true;
}

// The record is captured by reference, so it must outlive the returned task. The callable is moved
// in, so whatever it captured by value travels to the other thread with it.
template <class Fn>
auto offLoop(SharedState& music, Fn fn) {
  return core::offThread([&music, fn = std::move(fn)] { return fn(music); });
}

}  // namespace

Result<std::filesystem::path> get_music_state_path() {
  auto folder = dataFolder();
  if (!folder) return folder;
  return *folder / kStateFile;
}

// A missing folder, a failed read, an absent file and text that does not parse all give the
// default state. It takes no lock itself, so it can run while the queue's lock is held.
MusicQueueState load_music_state() {
  auto path = get_music_state_path();
  if (!path) return {};
  auto bytes = core::files::readIfExists(*path);
  if (!bytes || !*bytes) return {};
  return core::json::readText<MusicQueueState>(**bytes).value_or(MusicQueueState{});
}

MusicQueueState get_music_state_now(SharedState& music) { return music.MUSIC_STATE.snapshot(); }

std::string get_music_state_json(SharedState& music) {
  return core::json::dump(core::json::write(get_music_state_now(music)));
}

// With nothing current, a skip adds nothing to the history and simply starts the first queued
// song.
MusicQueueState skip_song_now(SharedState& music) {
  auto state = change(music, [](MusicQueueState& s) {
    if (s.currentSong) {
      s.history.push_back(std::move(*s.currentSong));
      // One song is added per skip, so dropping one is enough: with 50 kept, the push makes 51 and
      // the oldest goes.
      if (s.history.size() > kHistoryLimit) s.history.erase(s.history.begin());
      // Moving the song out leaves the optional still engaged. Without the reset, an empty queue
      // would leave a hollow song as the current one.
      s.currentSong.reset();
    }
    if (!s.queue.empty()) startNext(s);
    else s.isPlaying = false;
  });
  if (state.currentSong)
    logger()->info("[Music] Now playing: {} by {}", state.currentSong->title, state.currentSong->artist);
  else logger()->info("[Music] Queue empty, stopped playing");
  return state;
}

QCoro::Task<MusicQueueState> init_music_state(SharedState& music) {
  // Read under the lock, so a change made meanwhile is not lost behind an older file.
  return offLoop(music, [](SharedState& m) {
    // This replaces whatever memory held, so a change whose write failed is dropped here.
    return m.MUSIC_STATE.with([](MusicQueueState& state) {
      state = load_music_state();
      return state;
    });
  });
}

QCoro::Task<MusicQueueState> get_music_state(SharedState& music) { return offLoop(music, get_music_state_now); }

QCoro::Task<std::vector<yt_dlp::Song>> get_music_history(SharedState& music) {
  return offLoop(music,
                 [](SharedState& m) { return m.MUSIC_STATE.with([](MusicQueueState& s) { return s.history; }); });
}

// The strings are taken by value because they must survive the wait for the look-up. An added song
// only joins the queue; starting it is left to a skip or a playback toggle.
QCoro::Task<Result<yt_dlp::Song>> add_song_to_queue(std::string url, std::string requestedBy, SharedState& music) {
  auto looking = yt_dlp::fetch_youtube_metadata(std::move(url));
  auto found = co_await std::move(looking);
  if (!found) co_return core::fail(std::move(found.error()));
  yt_dlp::Song song = std::move(*found);
  song.requestedBy = std::move(requestedBy);

  auto adding = offLoop(music, [song = std::move(song)](SharedState& m) -> Result<yt_dlp::Song> {
    // One copy of the limits serves all the checks below, so a settings change made meanwhile
    // counts from the next request.
    const auto limits = m.MUSIC_SETTINGS.snapshot();
    // The limit itself is allowed: at 14400, a song of 14400 seconds passes and one of 14401
    // fails.
    if (song.durationSeconds > limits.maxSongDuration)
      return core::fail(
          fmt::format("Song is too long ({} seconds, max is {})", song.durationSeconds, limits.maxSongDuration));
    // The checks and the insertion share one lock, so two requests arriving together cannot both
    // take the last place or both add the same song.
    return m.MUSIC_STATE.with([&](MusicQueueState& state) -> Result<yt_dlp::Song> {
      if (state.queue.size() >= limits.maxQueueSize)
        return core::fail(fmt::format("Queue is full (max {} songs)", limits.maxQueueSize));
      // Songs are the same when their source URLs match, not their ids. The history is not
      // searched, so a song already played can be requested again.
      const auto same = [&](const yt_dlp::Song& other) { return other.sourceUrl == song.sourceUrl; };
      if (!limits.allowDuplicates && (std::any_of(state.queue.begin(), state.queue.end(), same) ||
                                      (state.currentSong && same(*state.currentSong))))
        return core::fail("This song is already in the queue");
      // The captured song is const here, so this copies it and leaves it whole for the log line
      // and the answer.
      state.queue.push_back(song);
      save_music_state(state);
      logger()->info("[Music] Added to queue: {} by {} (requested by {})", song.title, song.artist, song.requestedBy);
      return song;
    });
  });
  co_return co_await std::move(adding);
}

QCoro::Task<MusicQueueState> remove_song_from_queue(std::string songId, SharedState& music) {
  return offLoop(music, [songId = std::move(songId)](SharedState& m) {
    auto state = change(m, [&](MusicQueueState& s) {
      // Every queued entry with this id goes, but the current song is not touched. An unknown id
      // removes nothing, yet the state is still saved.
      std::erase_if(s.queue, [&](const yt_dlp::Song& song) { return song.id == songId; });
    });
    logger()->info("[Music] Removed song: {}", songId);
    return state;
  });
}

QCoro::Task<MusicQueueState> reorder_queue(std::string songId, std::uint64_t newIndex, SharedState& music) {
  return offLoop(music, [songId = std::move(songId), newIndex](SharedState& m) {
    return m.MUSIC_STATE.with([&](MusicQueueState& s) {
      auto found =
          std::find_if(s.queue.begin(), s.queue.end(), [&](const yt_dlp::Song& song) { return song.id == songId; });
      // An unknown id answers the unchanged state without writing the file.
      if (found == s.queue.end()) return s;
      yt_dlp::Song moved = std::move(*found);
      s.queue.erase(found);
      // The index counts places after the song has been taken out. Moving A to 2 in A B C D leaves
      // B C D and gives B C A D; an index of 9 is cut to 3, the end.
      const auto at = std::min<std::uint64_t>(newIndex, s.queue.size());
      s.queue.insert(s.queue.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
      save_music_state(s);
      return s;
    });
  });
}

QCoro::Task<MusicQueueState> clear_queue(SharedState& music) {
  return offLoop(music, [](SharedState& m) {
    // Only the waiting songs go; the current song, the history and the playing flag stay as they
    // are.
    auto state = change(m, [](MusicQueueState& s) { s.queue.clear(); });
    logger()->info("[Music] Queue cleared");
    return state;
  });
}

QCoro::Task<MusicQueueState> skip_song(SharedState& music) { return offLoop(music, skip_song_now); }

QCoro::Task<MusicQueueState> toggle_playback(SharedState& music) {
  return offLoop(music, [](SharedState& m) {
    // With nothing current and an empty queue it still flips: the player then has nothing to play.
    auto state = change(m, [](MusicQueueState& s) {
      // With songs waiting but none current, the first one starts and playing becomes true, even
      // if the flag was already true. Otherwise only the flag flips.
      if (!s.currentSong && !s.queue.empty()) startNext(s);
      else s.isPlaying = !s.isPlaying;
    });
    logger()->info("[Music] Playback: {}", state.isPlaying ? "playing" : "paused");
    return state;
  });
}

QCoro::Task<MusicQueueState> set_music_volume(std::uint32_t volume, SharedState& music) {
  return offLoop(music, [volume](SharedState& m) {
    // Values above the maximum are cut, not refused: 150 becomes 100.
    return change(m, [volume](MusicQueueState& s) { s.volume = std::min(volume, kMaxVolume); });
  });
}

QCoro::Task<MusicQueueState> toggle_divede_mute(SharedState& music) {
  return offLoop(music,
                 [](SharedState& m) { return change(m, [](MusicQueueState& s) { s.divedeMuted = !s.divedeMuted; }); });
}

QCoro::Task<> update_playback_position(std::uint32_t position, SharedState& music) {
  auto setting = offLoop(music, [position](SharedState& m) {
    // Nothing is written here, but the next saved change writes the whole state, this position
    // included.
    return m.MUSIC_STATE.with([position](MusicQueueState& s) { return s.positionSeconds = position; });
  });
  co_await std::move(setting);
}

QCoro::Task<MusicSettings> get_music_settings(SharedState& music) {
  return offLoop(music, [](SharedState& m) { return m.MUSIC_SETTINGS.snapshot(); });
}

QCoro::Task<Result<>> save_music_settings(MusicSettings changed, SharedState& music) {
  // Written inside the lock, so that two saves land in the order they were made; the write makes
  // the folder when it is missing.
  return offLoop(music, [changed](SharedState& m) {
    return m.MUSIC_SETTINGS.with([&](MusicSettings& held) -> Result<> {
      // Assigned before the steps that can fail, so an error answer still leaves the new limits in
      // force.
      held = changed;
      auto folder = settings::appSupportFolder();
      if (!folder) return core::fail(folder.error().text);
      const auto text = core::json::dumpPretty(core::json::write(changed));
      if (auto written = core::files::writeWhole(*folder / kSettingsFile, text); !written)
        return core::fail(fmt::format("Failed to save: {}", written.error().text));
      return {};
    });
  });
}

}  // namespace music
