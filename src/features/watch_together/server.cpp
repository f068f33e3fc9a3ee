/*
 * Serves the watch page and its state over loopback HTTP and lets the page report that a video
 * ended. The URL command claims SERVER_RUNNING and launches a thread on the state's slot; that
 * thread binds the port, starts the listener and leaves it with the slot, which the shutdown hook
 * stops. Requests are then answered from the Queue shared with the page's commands, so each route
 * reads or changes it through the record's own lock.
 */
#include "features/watch_together/server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "features/overlay_server/server.h"
#include "features/overlay_server/server_slot.h"
#include "features/watch_together/queue.h"
#include "core/json.h"
#include "core/lifecycle.h"
#include "core/logging.h"

namespace watch_together {
namespace {

using Answer = shell::LoopbackServer::Answer;
using Request = shell::LoopbackServer::Request;

auto logger() { return core::log("watch_together"); }

// One watch page polls once a second through a keep-alive connection.
constexpr shell::LoopbackServer::Limits kLimits{.keepAlive = std::chrono::seconds(30)};

Answer notFound() { return Answer{.status = 404, .contentType = "text/plain", .body = "Not Found"}; }

}  // namespace

std::uint16_t watch_port() { return overlay_server::port_in_force("CORVULINE_WATCH_PORT", kDefaultWatchPort); }

std::string get_watch_state_json(Queue& record) {
  // nlohmann::json keeps its keys sorted, which is the order the page's state is sent in.
  nlohmann::json state = record.VIDEO_QUEUE.with([](const VideoQueue& queue) {
    // Points into the locked record, so the entry is turned into JSON before the lambda returns
    // and the lock is let go.
    const auto* current = queue.current();
    // Counts the current video too: two approved unplayed entries and one unapproved give 2.
    const auto upcoming =
        std::count_if(queue.queue.begin(), queue.queue.end(), [](const VideoEntry& e) { return e.upcoming(); });
    return nlohmann::json{
        {"current", current ? nlohmann::json::parse(core::json::dump(core::json::write(*current))) : nullptr},
        {"isPlaying", queue.is_playing},
        {"pendingCount", upcoming},
        {"volume", queue.volume}};
  });
  // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default one would
  // throw.
  return state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Answer answer_watch_request(const Request& request, std::uint16_t port, const overlay_server::PageSource& pages,
                            Queue& queue) {
  if (request.path == overlay_server::kOverlayKitPath) return overlay_server::overlay_kit(pages);
  // The query is part of the match, so "/watch?x=1" is not found, while the helpers' path above
  // ignores it.
  const auto target = request.query.empty() ? request.path : fmt::format("{}?{}", request.path, request.query);
  if (target == "/watch" || target == "/watch/") {
    auto page = pages ? pages("watch.html") : std::nullopt;
    if (!page) return notFound();
    return Answer{.contentType = "text/html; charset=utf-8",
                  .body = overlay_server::fill_page(*page, port, ""),
                  .shareWithOwnPages = true};
  }
  if (target == "/api/watch-state")
    return Answer{.contentType = "application/json", .body = get_watch_state_json(queue), .shareWithOwnPages = true};
  if (target == "/api/video-ended") {
    // This route alone changes the queue and its file, so a request made from another site's page
    // must not reach the skip.
    if (request.fromAnotherSite) return Answer::forbidden();
    skip_current_video(queue);
    return Answer{.contentType = "text/plain", .body = "ok", .shareWithOwnPages = true};
  }
  return notFound();
}

core::Result<std::unique_ptr<shell::LoopbackServer>> listen_watch(std::uint16_t port, std::shared_ptr<Queue> queue) {
  // The port the page is filled with is known once bound.
  auto bound = std::make_shared<std::atomic<std::uint16_t>>(port);
  // The handler owns a share of the queue and of the port cell. With port 0 the cell gets its real
  // value after binding but before the caller starts the server.
  auto server = shell::LoopbackServer::listenOn(
      port,
      [bound, queue = std::move(queue)](const Request& request) {
        return answer_watch_request(request, *bound, &overlay_server::embedded_page, *queue);
      },
      kLimits);
  if (server) *bound = (*server)->port();
  return server;
}

void start_watch_server(State& state) {
  // The exchange lets one of several simultaneous callers through.
  if (state.SERVER_RUNNING.exchange(true)) return;
  // A start can run again after a failed bind; the hook must not be added twice. Its weak pointer
  // does not keep the slot alive.
  std::call_once(state.exitHookAdded, [&state] {
    core::addShutdownHook("watch server", [kept = std::weak_ptr(state.slot)] {
      if (const auto slot = kept.lock()) slot->stop();
    });
  });
  state.slot->launch([&state] { run_watch_server(state); });
}

void run_watch_server(State& state) {
  const auto port = watch_port();
  auto server = overlay_server::listen_freeing_port(
      port, [port, queue = state.queue] { return listen_watch(port, queue); },
      [port](const core::Error& error) {
        logger()->warn("Watch server port {} busy ({}), attempting recovery...", port, error.text);
      });
  if (!server) {
    if (overlay_server::held_by_running_copy(server.error())) logger()->warn("{}", server.error().text);
    else
      logger()->error(
          "Watch Together unavailable: port {} is in use by another application ({}). Close it or change the port.",
          port, server.error().text);
    // Lets the next URL command try the bind again.
    state.SERVER_RUNNING = false;
    return;
  }
  (*server)->start();
  state.slot->keep(std::move(*server));
  logger()->info("📺 Watch server started at http://localhost:{}/watch", port);
}

std::string get_watch_overlay_url(State& state) {
  // Does not wait for the bind; the address comes from the configured port alone.
  start_watch_server(state);
  return fmt::format("http://localhost:{}/watch", watch_port());
}

}  // namespace watch_together
