#include "app/overlay_routes.h"

#include "app/state.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "features/chat/store.h"
#include "features/chat_notifications/queue.h"
#include "features/chess/game.h"
#include "features/music/queue.h"
#include "features/overlay_server/routes.h"
#include "features/overlay_server/subtitle_state.h"
#include "features/task_list/overlay.h"
#include "features/timeline/clock.h"
#include "features/tts/queue.h"
#include "features/wordle/boards.h"
#include "features/wordle/game.h"
#include "core/async.h"
#include "core/json.h"
#include "core/lifetime.h"
#include "platform/pointer.h"

namespace app {
namespace {

using core::json::Json;

// The primary screen's device pixel ratio, read on the main thread and cached for the server's
// thread; each cursor request asks for a fresh reading for the next one. Held by the cursor
// route's producer, so a reading posted after the producer went still has somewhere to go.
using PixelRatio = std::shared_ptr<std::atomic<double>>;

void refreshPixelRatio(const PixelRatio& pixelRatio) {
  core::post([pixelRatio] {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* screen = gui ? QGuiApplication::primaryScreen() : nullptr;
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    *pixelRatio = ratio > 0 ? ratio : 1.0;
  });
}

// `asked` lives as long as the registered producer: a load posted after the state record went
// (the producer is dropped with it) does not run.
std::string gameStateJson(wordle::SharedState& wordle, const std::shared_ptr<std::atomic<bool>>& asked) {
  Json body = Json::object();
  body["gameState"] = core::json::write(wordle::get_wordle_state(wordle));
  auto boards = wordle::loaded_boards(wordle);
  // The boards' file is read on the event loop, once, by whoever needs it first.
  if (!boards && !asked->exchange(true)) {
    core::post([kept = core::keep(wordle), alive = std::weak_ptr(asked)] {
      if (alive.expired() || !kept) return;
      core::spawn(
          [](core::Kept<wordle::SharedState> w) -> QCoro::Task<> {
            auto reading = wordle::get_leaderboard(*w);
            co_await std::move(reading);
          }(kept),
          "word game boards for the overlay");
    });
  }
  body["leaderboard"] = boards ? core::json::write(boards->winners) : Json::array();
  body["loserBoard"] = boards ? core::json::write(boards->losers) : Json::array();
  return core::json::dump(body);
}

// The chat page polls several times a second and building its answer from 50 lines costs far more
// than serving it, so the text is kept until the chat's revision moves on. The revision is read
// before the lines: a change racing the build only costs one more build.
struct ChatStateCache {
  std::mutex mutex;
  std::optional<std::uint64_t> revision;
  std::string text;
};

// A page that says which line it has last ("since=<id>") is answered that line and the ones after
// it, so a burst between two polls is not cut to the newest `max_messages`; such an answer is
// small and differs between pages, so it is not kept.
std::string chatStateJson(chat::SharedState& chat, ChatStateCache& cache, std::string_view query) {
  const QUrlQuery asked(QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())));
  if (const auto since = asked.queryItemValue("since", QUrl::FullyDecoded).toStdString(); !since.empty())
    return core::json::dump(core::json::write(chat::get_chat_overlay_data_since(chat, since)));
  const std::uint64_t revision = chat.revision;
  std::lock_guard lock(cache.mutex);
  if (cache.revision != revision) {
    cache.text = core::json::dump(core::json::write(chat::get_chat_overlay_data(chat)));
    cache.revision = revision;
  }
  return cache.text;
}

std::string notificationsJson(chat_notifications::SharedState& notifications) {
  const auto settings = chat_notifications::get_settings_for_overlay(notifications);
  Json body = Json::object();
  body["messages"] = core::json::write(chat_notifications::drain_notifications(notifications));
  Json shown = Json::object();
  shown["duration_secs"] = core::json::write(settings.duration_secs);
  shown["max_visible"] = settings.max_visible;
  shown["max_lines"] = settings.max_lines;
  body["settings"] = std::move(shown);
  return core::json::dump(body);
}

}  // namespace

std::string cursorJson(double x, double y, double winX, double winY) {
  return fmt::format(R"({{"x":{},"y":{},"winX":{},"winY":{}}})", x, y, winX, winY);
}

void registerOverlayRoutes(state::AppState& state) {
  auto& routes = *state.overlay_server.routes;
  // Every route but the chat's answers the same whatever the query.
  const auto set_producer = [&routes](std::string_view path, std::function<std::string()> producer) {
    overlay_server::set_producer(routes, path,
                                 [producer = std::move(producer)](std::string_view) { return producer(); });
  };
  const auto set_action = [&routes](std::string_view path, overlay_server::Action action) {
    overlay_server::set_action(routes, path, std::move(action));
  };
  overlay_server::set_producer(
      routes, "/chat/state", [&chat = state.chat, cache = std::make_shared<ChatStateCache>()](std::string_view query) {
        return chatStateJson(chat, *cache, query);
      });
  set_producer("/notifications/state",
               [&notifications = state.chat_notifications] { return notificationsJson(notifications); });
  set_action("/notifications/dismissed", [&notifications = state.chat_notifications] {
    chat_notifications::on_all_notifications_dismissed(notifications);
  });
  auto pixelRatio = std::make_shared<std::atomic<double>>(1.0);
  refreshPixelRatio(pixelRatio);
  set_producer("/notifications/cursor",
               [&notifications = state.chat_notifications, pixelRatio, reader = state.mouse_tracker.pointer] {
                 const auto pointer = reader->position();
                 const double ratio = *pixelRatio;
                 refreshPixelRatio(pixelRatio);
                 const auto [winX, winY] = chat_notifications::get_cached_window_position(notifications);
                 return cursorJson(pointer.x / ratio, pointer.y / ratio, winX, winY);
               });
  set_producer("/api/state", [&wordle = state.wordle, asked = std::make_shared<std::atomic<bool>>(false)] {
    return gameStateJson(wordle, asked);
  });
  set_producer("/chess/state", [&chess = state.chess] {
    Json body = Json::object();
    body["gameState"] = core::json::write(chess::get_chess_state(chess));
    body["settings"] = core::json::write(chess::get_chess_settings(chess));
    return core::json::dump(body);
  });
  set_producer("/subtitles/state", [subtitles = state.overlay_server.subtitles] {
    return overlay_server::get_subtitle_state_json(*subtitles);
  });
  set_producer("/tasks/state", [&tasks = state.task_list] {
    return core::json::dump(core::json::write(task_list::build_task_overlay_data(tasks)));
  });
  set_producer("/timeline/state", [&plan = state.timeline] { return timeline::get_timeline_state_json(plan); });
  set_producer("/tts/state", [speech = state.tts] { return tts::get_tts_state_json(*speech); });
  set_producer("/music/state", [&music = state.music] { return music::get_music_state_json(music); });
  set_action("/music/skip", [&music = state.music] { music::skip_song_now(music); });
}

}  // namespace app
