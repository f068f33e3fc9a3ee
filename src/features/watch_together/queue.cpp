/*
 * Keeps the video queue and its settings in one record, filled from the data file and shared by
 * all commands here. A command is sent off the event loop in its turn, locks the record and works
 * on it; one that changes something edits a draft, writes that to the file and only then puts it
 * in the record's place. A second copy of the settings, `settingsInForce`, is renewed on loading
 * and after saved settings, so chat lines can read them without taking a turn.
 */
#include "features/watch_together/queue.h"

#include <QChar>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "peers/storage.h"
#include "features/watch_together/title.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace watch_together {
namespace {

// The video site's main domain (any subdomain in front of it counts) and its short links.
constexpr std::string_view kSiteMarker = "youtube.com";
// The slash belongs to the marker, so that the identifier starts right behind it.
constexpr std::string_view kShortLinkMarker = "youtu.be/";

auto logger() { return core::log("watch_together"); }

// The copy has its own lock, so its readers need not wait for a command that holds VIDEO_QUEUE
// during a file write. save_watch_settings calls this with VIDEO_QUEUE locked; code holding
// `settingsInForce` must therefore never wait for VIDEO_QUEUE.
void publishSettings(Queue& record, const VideoQueue& queue) { *record.settingsInForce.lock() = queue.settings(); }

// One command under the record's lock, off the event loop, after the ones asked for before it.
// The worker holds the queue until it is done.
template <class Fn>
auto inTurn(State& state, Fn fn) {
  // `fn` runs later on another thread, so it must own what it captures, and its result must not
  // point into the queue, whose lock ends with the return.
  return core::offThreadInTurn(state.queue->turns, [record = state.queue, fn = std::move(fn)]() mutable {
    auto queue = record->VIDEO_QUEUE.lock();
    return fn(*queue);
  });
}

// Strips one Result layer, so that a change returning bool and one returning Result<bool> both
// come out of saveChange as Result<bool>, not as a Result within a Result.
template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<core::Result<T>> {
  using type = T;
};

// `change` made on a copy of the record, which takes the record's place only once the file holds
// it: a failed write is the caller's error and leaves the record as the file has it. A change that
// fails itself saves nothing. With the record's lock held.
template <class Change>
auto saveChange(VideoQueue& live, Change& change) {
  using Out = std::invoke_result_t<Change&, VideoQueue&>;
  using Value = typename Unwrapped<Out>::type;
  VideoQueue draft = live;
  // Brings the three forms of a change to one type: nothing becomes success, a plain value is
  // wrapped, a Result passes through with its error.
  auto out = [&]() -> core::Result<Value> {
    if constexpr (std::is_void_v<Out>) {
      change(draft);
      return {};
    } else {
      return change(draft);
    }
  }();
  if (!out) return out;
  if (auto saved = save_video_queue(draft); !saved) return core::Result<Value>(core::fail(std::move(saved.error())));
  live = std::move(draft);
  return out;
}

// A command that changes the record, in its turn, saved before it answers.
template <class Change>
auto changeInTurn(State& state, Change change) {
  return inTurn(state, [change = std::move(change)](VideoQueue& queue) mutable { return saveChange(queue, change); });
}

// The identifier's run from `from`: letters and digits of any script, "-" and "_".
std::string identifierRun(std::string_view from) {
  // Split into whole code points, so a letter that takes two UTF-16 units is judged as one. The
  // run ends at the first other character: "abc-1_x&t=5" gives "abc-1_x".
  const auto points = QString::fromUtf8(from.data(), static_cast<qsizetype>(from.size())).toUcs4();
  QString run;
  for (const char32_t c : points) {
    if (!QChar::isLetterOrNumber(c) && c != U'-' && c != U'_') break;
    run += QString::fromUcs4(&c, 1);
  }
  return run.toStdString();
}

// Looks only behind the first `needle`; an empty run counts as no identifier.
std::optional<std::string> runAfter(std::string_view url, std::string_view needle) {
  const auto at = url.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  auto run = identifierRun(url.substr(at + needle.size()));
  if (run.empty()) return std::nullopt;
  return run;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

}  // namespace

std::string default_mic_source() { return "Mic/Aux"; }
std::string default_audio_source() { return "Browser"; }
std::string default_ptt_hotkey() { return "Control+Shift+Space"; }

// Values are matched by position, so their order must follow the declaration of WatchSettings; two
// swapped neighbours of one type would still compile.
WatchSettings VideoQueue::settings() const {
  return WatchSettings{trigger_command,    require_approval, auto_mute_mic, mic_source_name, audio_source_name,
                       auto_restore_audio, ptt_enabled,      ptt_hotkey,    ptt_duck_volume};
}

// The counterpart of settings(): a new setting has to be added to both. The videos, volume and
// playing flag stay untouched.
void VideoQueue::set_settings(const WatchSettings& s) {
  trigger_command = s.trigger_command;
  require_approval = s.require_approval;
  auto_mute_mic = s.auto_mute_mic;
  mic_source_name = s.mic_source_name;
  audio_source_name = s.audio_source_name;
  auto_restore_audio = s.auto_restore_audio;
  ptt_enabled = s.ptt_enabled;
  ptt_hotkey = s.ptt_hotkey;
  ptt_duck_volume = s.ptt_duck_volume;
}

// Searched afresh on each call rather than stored, so it follows reordering and removal by itself.
// Null when no entry is upcoming; the pointer holds only until the list changes.
const VideoEntry* VideoQueue::current() const {
  auto it = std::find_if(queue.begin(), queue.end(), [](const VideoEntry& e) { return e.upcoming(); });
  return it == queue.end() ? nullptr : &*it;
}

// as_const selects the const overload; without it this would call itself without end. The cast is
// allowed because this object is not const here.
VideoEntry* VideoQueue::current() { return const_cast<VideoEntry*>(std::as_const(*this).current()); }

// The loader also publishes the settings, so they are there as soon as the record is. It captures
// `this`, so the object must stay where it was built.
Queue::Queue()
    : VIDEO_QUEUE([this] {
        auto queue = load_video_queue();
        publishSettings(*this, queue);
        return queue;
      }) {}

VideoQueue load_video_queue() {
  auto loaded = storage::read_data_file<VideoQueue>(kQueueFile);
  // With nothing to read, the record starts from the defaults instead of failing.
  if (!loaded) return VideoQueue{};
  logger()->info("📂 Loaded video queue from {}", (storage::get_data_dir() / kQueueFile).string());
  return std::move(*loaded);
}

core::Result<> save_video_queue(const VideoQueue& queue) {
  if (auto written = storage::write_data_file(kQueueFile, queue); !written) {
    logger()->warn("Could not save the watch queue: {}", written.error());
    // Keeps the kind of the storage error, so callers can still tell failures apart, and puts the
    // context before its text.
    return core::fail(written.error().kind, fmt::format("Failed to write the watch queue: {}", written.error().text));
  }
  return {};
}

// Neither loads the record nor takes a turn: empty means not loaded yet, and get_watch_settings is
// the way to wait for it.
std::optional<WatchSettings> watch_settings_if_loaded(State& state) { return state.queue->settingsInForce.snapshot(); }

// Tries the forms one after another until one yields an identifier:
// "youtube.com/watch?list=x&v=abc", "youtu.be/abc?t=5" and "youtube.com/shorts/abc" all give
// "abc".
std::optional<std::string> extract_video_id(std::string_view url) {
  std::optional<std::string> id;
  if (contains(url, fmt::format("{}/watch", kSiteMarker))) id = runAfter(url, "v=");
  if (!id) id = runAfter(url, kShortLinkMarker);
  if (!id && contains(url, fmt::format("{}/shorts/", kSiteMarker))) id = runAfter(url, "/shorts/");
  return id;
}

// Locks and writes the file on the calling thread; skip_video is the form for the event loop. The
// second current() searches again after the mark, and its entry is copied because the draft does
// not outlive the change. With nothing upcoming the answer is empty, not an error.
core::Result<std::optional<VideoEntry>> skip_current_video(Queue& record) {
  auto skip = [](VideoQueue& queue) -> std::optional<VideoEntry> {
    if (auto* current = queue.current()) current->played = true;
    if (const auto* next = queue.current()) return *next;
    return std::nullopt;
  };
  return record.VIDEO_QUEUE.with([&](VideoQueue& queue) { return saveChange(queue, skip); });
}

QCoro::Task<core::Result<VideoEntry>> add_to_queue(State& state, std::string url, std::string submittedBy,
                                                   bool autoApprove) {
  auto videoId = extract_video_id(url);
  if (!videoId) co_return core::fail("Only YouTube videos are supported");
  // The title is looked up before a turn is taken, so a slow lookup holds up no other command.
  // Videos therefore join the queue in the order their lookups end.
  auto looking = look_up_title(*videoId);
  auto title = co_await std::move(looking);
  // Each submission gets its own id, so the same video can stand in the queue twice and be
  // approved or removed singly.
  VideoEntry entry{freshId(),        std::move(url),         std::move(*videoId), Platform::YouTube,
                   std::move(title), std::move(submittedBy), autoApprove,         false};
  auto adding = changeInTurn(state, [entry](VideoQueue& queue) {
    queue.queue.push_back(entry);
    return entry;
  });
  auto added = co_await std::move(adding);
  if (added) logger()->info("📺 Added video to queue: {} - {}", entry.url, entry.title.value_or("(no title)"));
  co_return added;
}

// `videoId` is compared with the entry's own `id`, not with its `video_id`; the same holds for
// removing and reordering.
QCoro::Task<core::Result<bool>> approve_video(State& state, std::string videoId) {
  return changeInTurn(state, [videoId = std::move(videoId)](VideoQueue& queue) -> core::Result<bool> {
    auto it =
        std::find_if(queue.queue.begin(), queue.queue.end(), [&](const VideoEntry& e) { return e.id == videoId; });
    if (it == queue.queue.end()) return core::fail(core::ErrorKind::NotFound, "Video not found");
    it->approved = true;
    return true;
  });
}

// An unknown id is no error here: the answer is false.
QCoro::Task<core::Result<bool>> remove_from_queue(State& state, std::string videoId) {
  return changeInTurn(state, [videoId = std::move(videoId)](VideoQueue& queue) {
    const auto removed = std::erase_if(queue.queue, [&](const VideoEntry& e) { return e.id == videoId; });
    return removed > 0;
  });
}

QCoro::Task<core::Result<bool>> reorder_queue_video(State& state, std::string videoId, std::uint64_t newIndex) {
  return changeInTurn(state, [videoId = std::move(videoId), newIndex](VideoQueue& queue) -> core::Result<bool> {
    auto& list = queue.queue;
    auto it = std::find_if(list.begin(), list.end(), [&](const VideoEntry& e) { return e.id == videoId; });
    if (it == list.end()) return core::fail(core::ErrorKind::NotFound, "Video not found");
    // Checked against the size before the removal, so afterwards the index is at most the end of
    // the shortened list, where inserting is still valid.
    if (newIndex >= list.size()) return core::fail("Invalid new index");
    const auto from = static_cast<std::size_t>(it - list.begin());
    auto entry = std::move(*it);
    // The index counts in the finished list: moving A to 2 in A, B, C leaves B, C, and inserting
    // at 2 gives B, C, A. `it` is invalid from here on, hence `from` was taken before.
    list.erase(it);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(newIndex), std::move(entry));
    logger()->info("📺 Reordered video {} from {} to {}", videoId, from, newIndex);
    return true;
  });
}

QCoro::Task<core::Result<std::optional<VideoEntry>>> skip_video(State& state) {
  // Not through inTurn, which would lock the record before skip_current_video locks it itself.
  return core::offThreadInTurn(state.queue->turns, [record = state.queue] { return skip_current_video(*record); });
}

QCoro::Task<core::Result<std::uint64_t>> clear_played_videos(State& state) {
  return changeInTurn(state, [](VideoQueue& queue) {
    const auto removed = std::erase_if(queue.queue, [](const VideoEntry& e) { return e.played; });
    return static_cast<std::uint64_t>(removed);
  });
}

QCoro::Task<core::Result<std::uint8_t>> set_watch_volume(State& state, std::uint8_t volume) {
  return changeInTurn(state, [volume](VideoQueue& queue) {
    // Values above 100 are cut to 100, so 130 is stored and answered as 100.
    queue.volume = std::min<std::uint8_t>(volume, 100);
    return queue.volume;
  });
}

// Flips whatever the record holds when its turn comes, so two quick calls cancel out; the answer
// is the new state.
QCoro::Task<core::Result<bool>> toggle_watch_playback(State& state) {
  return changeInTurn(state, [](VideoQueue& queue) {
    queue.is_playing = !queue.is_playing;
    return queue.is_playing;
  });
}

// List and current entry are copied under one lock, so they agree with each other.
QCoro::Task<QueueState> get_watch_queue(State& state) {
  return inTurn(state, [](VideoQueue& queue) {
    std::optional<VideoEntry> current;
    if (const auto* c = queue.current()) current = *c;
    return QueueState{queue.queue, std::move(current), queue.is_playing, queue.volume};
  });
}

// Taking a turn means that settings saved by an earlier command are already seen.
QCoro::Task<WatchSettings> get_watch_settings(State& state) {
  return inTurn(state, [](VideoQueue& queue) { return queue.settings(); });
}

QCoro::Task<core::Result<>> save_watch_settings(State& state, WatchSettings settings) {
  // Calls saveChange itself instead of going through changeInTurn, because the publishing has to
  // follow a successful save while the record is still locked; a failed save leaves the published
  // settings as they were.
  return inTurn(state, [record = state.queue, settings = std::move(settings)](VideoQueue& queue) -> core::Result<> {
    auto change = [&](VideoQueue& draft) { draft.set_settings(settings); };
    if (auto saved = saveChange(queue, change); !saved) return saved;
    publishSettings(*record, queue);
    logger()->info("💾 Watch settings saved");
    return {};
  });
}

}  // namespace watch_together
