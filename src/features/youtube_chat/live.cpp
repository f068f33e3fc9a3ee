/*
 * Finds a channel's live video, connects to its chat and passes the chat's text lines to the
 * message store until stopped. A connect reads the saved settings, looks up the chat identifier,
 * sets the connection fields in SharedState and spawns the poll loop, which then runs on its own.
 * A disconnect or a newer connect ends that loop through its PollTask, so the loop must test the
 * task after every suspension before it touches shared state. Status changes are published
 * together with the saved video identifier, which comes from the settings and not from
 * SharedState.
 */
#include "features/youtube_chat/live.h"

#include <algorithm>

#include <fmt/format.h>

#include "features/chat/store.h"
#include "shell/handle.h"
#include "peers/youtube/client.h"
#include "features/youtube_chat/settings.h"
#include "core/clock.h"
#include "core/deadline.h"
#include "core/logging.h"

namespace youtube_chat {

// Items of other types, and text items without a display text, are dropped, so a page can give
// fewer lines than it has items.
std::vector<chat::ChatMessage> chat_lines_of(const youtube::LiveChatMessagesResponse& page) {
  std::vector<chat::ChatMessage> lines;
  for (const auto& item : page.items) {
    if (item.snippet.type != "textMessageEvent" || !item.snippet.displayMessage) continue;
    lines.push_back(
        chat::ChatMessage::create("youtube", item.authorDetails.displayName, *item.snippet.displayMessage, "#FF0000"));
  }
  return lines;
}

namespace {

using core::ErrorKind;
using core::fail;

template <class... Args>
void say(fmt::format_string<Args...> text, Args&&... args) {
  core::say(fmt::format(text, std::forward<Args>(args)...));
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  // The search goes on behind the inserted text, so a replacement that contains `what` is not
  // replaced again. `what` must not be empty: it would match everywhere and the loop would never
  // end.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The search's failure for an error status, from the body's words.
core::Error searchRefusal(const core::http::Reply& reply, const std::string& channel) {
  const auto body = reply.readableBody();
  say("🔴 [YouTube] API Error: {} - {}", reply.statusText(), body);
  std::string text;
  // The quota is tested first because "invalid" is a broad match: a body with both words is
  // reported as a quota failure.
  if (body.find("quotaExceeded") != std::string::npos) text = "YouTube API quota exceeded. Try again tomorrow.";
  else if (body.find("channelId") != std::string::npos || body.find("invalid") != std::string::npos)
    text = fmt::format(
        "Invalid channel ID '{}'. Use the UC... format from YouTube Studio → Settings → Channel → Advanced.", channel);
  else text = fmt::format("YouTube API error: {}", reply.statusText());
  return core::Error{ErrorKind::Refused, reply.status, std::move(text)};
}

// The status as get_youtube_chat_status answers it, with the saved video identifier given.
youtube::YouTubeStatus statusOf(const SharedState& youtube, const std::string& savedVideo) {
  youtube::YouTubeStatus status{youtube.YOUTUBE_CONNECTED, youtube.YOUTUBE_CONNECTING, std::nullopt,
                                youtube.YOUTUBE_ERROR};
  if (!savedVideo.empty()) status.video_id = savedVideo;
  return status;
}

// A plain function, so that a destructor, which cannot co_await, can publish too.
void tell(const SharedState& youtube, const std::string& savedVideo) { publish_youtube_status(youtube, savedVideo); }

// The same, reading the saved video identifier first.
QCoro::Task<> tellAfterReading(SharedState& youtube) {
  auto loading = load_youtube_settings();
  // Reading may suspend; the fields published afterwards are those of that later moment, not of
  // the call.
  const auto settings = co_await std::move(loading);
  tell(youtube, settings.video_id);
}

// Ends a connect attempt however it ends, and tells the pages how.
struct Attempt {
  SharedState& youtube;
  std::string savedVideo;
  ~Attempt() {
    youtube.YOUTUBE_CONNECTING = false;
    tell(youtube, savedVideo);
  }
};

// Sets the reason the polled chat gives nothing, telling the pages when it changed.
QCoro::Task<> keepChatError(SharedState& youtube, std::optional<std::string> error) {
  // A chat that is over gives the same reason on every poll; this keeps the pages from being told
  // each time.
  if (youtube.YOUTUBE_ERROR == error) co_return;
  youtube.YOUTUBE_ERROR = std::move(error);
  auto telling = tellAfterReading(youtube);
  co_await std::move(telling);
}

}  // namespace

void publish_youtube_status(const SharedState& youtube, const std::string& savedVideo) {
  youtube.status.publishRecord(statusOf(youtube, savedVideo));
}

void PollTask::stop() {
  // The flag goes up before the wake-up, so a resumed loop finds stopped() true. Emptying wake_
  // makes a second stop send nothing.
  stopped_ = true;
  if (auto wake = std::exchange(wake_, nullptr)) wake->send(true);
}

QCoro::Task<> PollTask::wait(std::chrono::milliseconds length) {
  // A stop that came before this wait found no wake_ to use; without this test the loop would
  // sleep its full interval first.
  if (stopped_) co_return;
  auto [tx, rx] = core::OneShot<bool>::make();
  wake_ = tx;
  // Ends with this wait, whatever ends it: the pause is then called off.
  core::Lifetime waiting;
  core::sendAfter(length, waiting.view(), tx, true, "YouTube poll wait");
  tx.reset();
  // Resumes on whichever comes first, the timer or stop(). There is one wake_, so a task supports
  // one wait at a time.
  co_await rx;
  waiting.end();
  wake_.reset();
}

// The loop outlives the call that spawned it, so it owns its strings and shares its task, which
// stays alive after YOUTUBE_POLL_TASK has been replaced.
QCoro::Task<> poll_youtube_chat(std::shared_ptr<PollTask> task, ChatSinks sinks, std::string apiKey,
                                std::string liveChatId) {
  // Moves on only with a page that parsed; after a failed poll the next request asks from the same
  // place.
  std::optional<std::string> pageToken;
  std::uint64_t interval = kPollFloor;
  bool firstPage = true;
  say("🔴 [YouTube] Starting chat poll loop ({}s interval for quota)...", interval / 1000);
  for (;;) {
    // A stopped loop touches nothing more: a newer connect or a disconnect has taken over.
    if (task->stopped()) co_return;
    if (!sinks.youtube.YOUTUBE_CONNECTED) {
      say("🔴 [YouTube] Disconnected, stopping poll loop");
      co_return;
    }
    core::http::QueryItems query = {{"liveChatId", liveChatId}, {"part", "snippet,authorDetails"}, {"key", apiKey}};
    if (pageToken) query.emplace_back("pageToken", *pageToken);
    auto asking = youtube::get(youtube::apiUrl("/liveChat/messages", query));
    auto reply = co_await std::move(asking);
    if (task->stopped()) co_return;

    if (!reply.sent) {
      say("🔴 [YouTube] Request error: {}", youtube::whyUnsent(reply));
    } else if (!reply.success()) {
      say("🔴 [YouTube] API error: {}", reply.statusText());
      if (reply.status == 403 || reply.status == 429) {
        say("🔴 [YouTube] Rate limited or quota exceeded, waiting 5 minutes...");
        // Stays in force until a later page brings its own pollingIntervalMillis.
        interval = kQuotaPause;
      }
      // A chat that is over answers so on every poll: the connection stands, but the streamer
      // must learn that no line will come.
      if (auto gone = youtube::chat_gone_reason(reply.status, reply.readableBody())) {
        auto keeping = keepChatError(sinks.youtube, std::move(gone));
        co_await std::move(keeping);
        if (task->stopped()) co_return;
      }
    } else if (auto page = youtube::chat_page_from(reply.readableBody()); page) {
      // The first readable page withdraws an earlier reason, before any of its lines are passed
      // on.
      if (sinks.youtube.YOUTUBE_ERROR) {
        auto clearing = keepChatError(sinks.youtube, std::nullopt);
        co_await std::move(clearing);
        if (task->stopped()) co_return;
      }
      // The service may slow the loop down, but a shorter interval than kPollFloor is raised to it
      // to spare quota.
      if (page->pollingIntervalMillis) interval = std::max(*page->pollingIntervalMillis, kPollFloor);
      pageToken = page->nextPageToken;
      // The first readable page holds lines written before the connect; it serves only to obtain
      // the token from which new lines follow.
      if (firstPage) {
        firstPage = false;
        say("🔴 [YouTube] Skipping {} historical messages", page->items.size());
      } else {
        for (auto& line : chat_lines_of(*page)) {
          // Looked up for each line, so a handle set while the loop runs counts from the next
          // line. Without one the line is only stored.
          if (const auto* handle = sinks.youtube.YOUTUBE_APP_HANDLE)
            chat::add_chat_message(*handle, sinks.chat, std::move(line));
          else chat::store_chat_message(sinks.chat, std::move(line));
        }
      }
    }
    auto waiting = task->wait(std::chrono::milliseconds(interval));
    co_await std::move(waiting);
  }
}

// An identifier starting with "UC" is used as given. "@ann" is looked up as "ann" and a failed
// lookup ends the call, whereas a failed lookup of plain "ann" is ignored and "ann" itself is
// searched.
QCoro::Task<core::Result<std::string>> detect_youtube_live_divede(std::string apiKey, std::string channelId) {
  if (apiKey.empty()) co_return fail(ErrorKind::BadInput, "API key is required");
  if (channelId.empty()) co_return fail(ErrorKind::BadInput, "Channel ID is required");

  std::string channel = channelId;
  if (channelId.starts_with("UC")) {
    // already an identifier
  } else if (channelId.starts_with("@")) {
    auto resolving = youtube::resolve_youtube_handle(apiKey, channelId.substr(1));
    auto resolved = co_await std::move(resolving);
    if (!resolved) co_return fail(std::move(resolved.error()));
    channel = std::move(*resolved);
  } else {
    // A plain name may be a handle without its "@"; if it is none, it is searched as it stands.
    auto resolving = youtube::resolve_youtube_handle(apiKey, channelId);
    if (auto resolved = co_await std::move(resolving)) channel = std::move(*resolved);
  }
  say("🔴 [YouTube] Searching for live stream on channel: {}", channel);

  const auto url = youtube::apiUrl("/search", {{"part", "id"},
                                               {"channelId", channel},
                                               {"eventType", "live"},
                                               {"type", "video"},
                                               {"maxResults", "1"},
                                               {"key", apiKey}});
  // The key is masked in its percent-encoded form, as it stands in a URL: a "+" appears there as
  // "%2B", so searching for the raw key could miss it and log it.
  say("🔴 [YouTube] Search URL: {}", replaceAll(url, core::http::percentEncode(apiKey), "***"));
  auto searching = youtube::get(url);
  auto reply = co_await std::move(searching);
  if (!reply.sent) co_return fail(ErrorKind::Transport, fmt::format("Network error: {}", youtube::whyUnsent(reply)));
  if (!reply.success()) co_return fail(searchRefusal(reply, channel));
  // A success status can still come with a body cut short, so this is tested before parsing.
  if (!reply.bodyComplete) co_return fail(ErrorKind::Transport, "Failed to parse response: the answer broke off");
  auto video = youtube::live_video_from(reply.body);
  if (!video) co_return fail(std::move(video.error()));
  say("🔴 [YouTube] Detected live stream: {}", *video);
  co_return std::move(*video);
}

QCoro::Task<core::Result<bool>> connect_youtube_chat(SharedState& youtube, chat::SharedState& chat,
                                                     chat_notifications::SharedState& notifications,
                                                     app::Handle& handle) {
  say("🔴 [YouTube] connect_youtube_chat called");
  if (youtube.YOUTUBE_CONNECTED) {
    say("🔴 [YouTube] Already connected, returning true");
    co_return true;
  }
  if (youtube.YOUTUBE_CONNECTING) co_return fail(ErrorKind::Failed, "Already connecting to YouTube");
  // No co_await lies between the test above and this line, so another connect on the same event
  // loop cannot slip in between.
  youtube.YOUTUBE_CONNECTING = true;
  // Created only after the refusal above; otherwise a refused second call would clear the flag of
  // the attempt still running.
  Attempt attempt{youtube, {}};

  auto loading = load_youtube_settings();
  const auto settings = co_await std::move(loading);
  // Handed over before the checks below, so that the status published after a failure still names
  // the video.
  attempt.savedVideo = settings.video_id;
  tell(youtube, settings.video_id);
  say("🔴 [YouTube] Settings loaded - API key present: {}, Video ID: {}", !settings.api_key.empty(), settings.video_id);
  if (settings.api_key.empty()) co_return fail(ErrorKind::BadInput, "YouTube API key is required");
  if (settings.video_id.empty()) co_return fail(ErrorKind::BadInput, "YouTube video ID is required");
  // Only the address is kept, so the handle must outlive the poll loop.
  youtube.YOUTUBE_APP_HANDLE = &handle;

  auto looking = youtube::get_live_chat_id(settings.api_key, settings.video_id);
  auto chatId = co_await std::move(looking);
  if (!chatId)
    co_return fail(chatId.error().kind, fmt::format("Failed to get live chat ID: {}", chatId.error()),
                   chatId.error().status);
  say("🔴 [YouTube] Got live chat ID: {}", *chatId);

  youtube.YOUTUBE_LIVE_CHAT_ID = *chatId;
  youtube.YOUTUBE_ERROR.reset();  // a new chat, with nothing known against it yet
  // Must be set before the loop is spawned, since the loop ends as soon as it finds this false.
  youtube.YOUTUBE_CONNECTED = true;
  youtube.YOUTUBE_CONNECTING = false;
  // Only one loop reads the chat: an older one (left by a disconnect that came during this
  // connect) stops here.
  if (auto older = std::exchange(youtube.YOUTUBE_POLL_TASK, std::make_shared<PollTask>())) older->stop();
  core::spawn(
      poll_youtube_chat(youtube.YOUTUBE_POLL_TASK, ChatSinks{youtube, chat, notifications}, settings.api_key, *chatId),
      "YouTube chat poll");
  say("🔴 [YouTube] Connected to live chat!");
  co_return true;
}

// All fields are cleared before the settings are read, so nothing that runs during that read sees
// the old chat. The app handle is kept for the next connect.
QCoro::Task<> disconnect_youtube_chat(SharedState& youtube) {
  if (auto task = std::exchange(youtube.YOUTUBE_POLL_TASK, nullptr)) task->stop();
  youtube.YOUTUBE_CONNECTED = false;
  youtube.YOUTUBE_LIVE_CHAT_ID.reset();
  youtube.YOUTUBE_ERROR.reset();
  say("🔴 [YouTube] Disconnected from live chat");
  auto telling = tellAfterReading(youtube);
  co_await std::move(telling);
}

QCoro::Task<youtube::YouTubeStatus> get_youtube_chat_status(SharedState& youtube) {
  // Both flags are taken before the read can suspend and so describe the moment of asking; the
  // error is taken after it.
  const bool connected = youtube.YOUTUBE_CONNECTED;
  const bool connecting = youtube.YOUTUBE_CONNECTING;
  auto loading = load_youtube_settings();
  const auto settings = co_await std::move(loading);
  const auto number = youtube.STATUS_CHECK_COUNT.fetch_add(1);
  // Pages may ask often, so only counts divisible by 20 are logged: 0, 20, 40.
  if (number % 20 == 0) say("🔴 [YouTube] Status check #{}: connected={}, connecting={}", number, connected, connecting);
  youtube::YouTubeStatus status{connected, connecting, std::nullopt, youtube.YOUTUBE_ERROR};
  if (!settings.video_id.empty()) status.video_id = settings.video_id;
  co_return status;
}

QCoro::Task<> set_youtube_app_handle(SharedState& youtube, app::Handle& handle) {
  youtube.YOUTUBE_APP_HANDLE = &handle;
  say("🔴 [YouTube] App handle set");
  co_return;
}

}  // namespace youtube_chat
