#pragma once
// The watch-together queue: the state record's VIDEO_QUEUE, read from "watch_queue.json" in the
// home data folder by whichever caller touches it first (a page command, the chat command
// listener or the watch server's thread) and written whole after every change.
//
// Every change runs under the record's lock, its file write included, so the file's writes land
// in the order of the changes. The commands run off the event loop, one after another in the
// order they were asked for (a volume slider's quick changes land in order); the watch server's
// thread takes the lock directly.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "features/watch_together/records.h"
#include "features/watch_together/state.h"
#include "core/guarded.h"
#include "core/result.h"

namespace watch_together {

inline constexpr std::string_view kQueueFile = "watch_queue.json";

// The file's record; the defaults, silently, when it is missing, unreadable or not one.
VideoQueue load_video_queue();
// Writes the record whole; a failure is logged and answered. The commands save a changed copy
// and keep it only once it is written, so the record never holds what the file does not.
core::Result<> save_video_queue(const VideoQueue& queue);

// The video identifier of a link of the video site: after "v=" of a watch link, after the short
// link's domain, or after "/shorts/"; the longest run of letters, digits, "-" and "_" there.
std::optional<std::string> extract_video_id(std::string_view url);

// The settings in force once the record has been loaded, without waiting for its lock: for the
// chat command listener, which reads them for every line. None before the first load.
std::optional<WatchSettings> watch_settings_if_loaded(State& state);

// Marks the current video played and saves, also when there was none; the new current video, or
// the write's error (nothing changed). Any thread: the watch server's "/api/video-ended" runs it.
core::Result<std::optional<VideoEntry>> skip_current_video(Queue& queue);

// ---- commands of the page --------------------------------------------------------------------

// Looks the title up (the caller waits, the queue does not), then appends the entry; fails with
// "Only YouTube videos are supported" when the link has no identifier.
QCoro::Task<core::Result<VideoEntry>> add_to_queue(State& state, std::string url, std::string submittedBy,
                                                   bool autoApprove);
QCoro::Task<core::Result<bool>> approve_video(State& state, std::string videoId);
QCoro::Task<core::Result<bool>> remove_from_queue(State& state, std::string videoId);
QCoro::Task<core::Result<bool>> reorder_queue_video(State& state, std::string videoId, std::uint64_t newIndex);
QCoro::Task<core::Result<std::optional<VideoEntry>>> skip_video(State& state);
QCoro::Task<core::Result<std::uint64_t>> clear_played_videos(State& state);
QCoro::Task<core::Result<std::uint8_t>> set_watch_volume(State& state, std::uint8_t volume);
QCoro::Task<core::Result<bool>> toggle_watch_playback(State& state);
QCoro::Task<QueueState> get_watch_queue(State& state);
QCoro::Task<WatchSettings> get_watch_settings(State& state);
QCoro::Task<core::Result<>> save_watch_settings(State& state, WatchSettings settings);

}  // namespace watch_together
