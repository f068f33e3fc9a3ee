/*
 * Serves the cursor overlay page and its JSON over loopback HTTP. The URL command launches `serve`
 * through the slot and returns without waiting for it; `serve` binds the port, starts the server
 * and hands it to the slot, which keeps it. Requests then go to `answer`, which reads the shared
 * record live, so the record has to outlive the server. SERVER_RUNNING guards against a second
 * launch and is cleared again when the port cannot be had.
 */
#include "features/mouse_tracker/server.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "features/mouse_tracker/pointer.h"
#include "features/mouse_tracker/settings.h"
#include "features/overlay_server/server.h"
#include "features/overlay_server/server_slot.h"
#include "core/logging.h"
#include "platform/pointer.h"

namespace mouse_tracker {
namespace {

using Answer = shell::LoopbackServer::Answer;

// The overlay polls the pointer every 16 ms through one keep-alive connection.
constexpr shell::LoopbackServer::Limits kLimits{.keepAlive = std::chrono::seconds(30)};

auto logger() { return core::log("mouse_tracker"); }

// What OBS shows while the page is not embedded in this build: nothing, on a transparent ground.
constexpr std::string_view kBlankPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{background:transparent}</style></head>"
    "<body></body></html>";

// `noCache` is for the pointer, which changes between two polls; a cached answer would freeze the
// ring.
Answer json(std::string body, bool noCache = false) {
  Answer reply{.contentType = "application/json", .body = std::move(body), .shareWithOwnPages = true};
  if (noCache) reply.headers.emplace_back("Cache-Control", "no-cache");
  return reply;
}

void serve(SharedState& state) {
  const auto port = tracker_port();
  auto server = overlay_server::listen_freeing_port(
      port, [port, &state] { return listen_tracker(port, state); },
      [port](const core::Error& error) {
        logger()->warn("Mouse tracker port {} busy ({}), attempting recovery...", port, error.text);
      });
  if (!server) {
    if (overlay_server::held_by_running_copy(server.error())) logger()->warn("{}", server.error().text);
    else
      logger()->error(
          "Mouse tracker overlay unavailable: port {} is in use by another application ({}). Close it or change the "
          "port.",
          port, server.error().text);
    // Cleared so that the next URL command tries again, for instance after the other application
    // was closed.
    state.server.SERVER_RUNNING = false;
    return;
  }
  (*server)->start();
  // Comes after the start because the move leaves `server` without its object.
  state.server.slot.keep(std::move(*server));
  logger()->info("🖱️ Mouse tracker server started at http://localhost:{}/mouse-tracker", port);
}

}  // namespace

core::Result<std::unique_ptr<shell::LoopbackServer>> listen_tracker(std::uint16_t port, SharedState& state) {
  // The port the page is filled with is known once bound.
  auto bound = std::make_shared<std::atomic<std::uint16_t>>(port);
  // The handler is made before the port is known, so it shares a value that is filled in below.
  // With port 0 it holds 0 at first, then the one the system picked. It is atomic because a
  // request may read it while it is being written.
  auto server = shell::LoopbackServer::listenOn(
      port,
      [bound, &state](const shell::LoopbackServer::Request& request) {
        return answer(request, *bound, state, &overlay_server::embedded_page);
      },
      kLimits);
  if (server) *bound = (*server)->port();
  return server;
}

std::uint16_t tracker_port() { return overlay_server::port_in_force("CORVULINE_MOUSE_TRACKER_PORT", kDefaultPort); }

Answer answer(const shell::LoopbackServer::Request& request, std::uint16_t port, SharedState& state,
              const overlay_server::PageSource& pages) {
  // Compared by path alone, so a query does not matter here. The routes below match the whole URL:
  // "/mouse-tracker?x=1" is a 404.
  if (request.path == overlay_server::kOverlayKitPath) return overlay_server::overlay_kit(pages);
  const std::string url = request.query.empty() ? request.path : request.path + "?" + request.query;
  if (url == "/mouse-tracker" || url == "/mouse-tracker/") {
    // `pages` may be empty as a function, and calling it then would throw; that case and a page
    // that is not found both lead to the blank page.
    auto page = pages ? pages("mouse-tracker.html") : std::nullopt;
    return Answer{.contentType = "text/html; charset=utf-8",
                  .body = page ? overlay_server::fill_page(*page, port, "") : std::string(kBlankPage),
                  .shareWithOwnPages = true};
  }
  if (url == "/api/mouse-position") {
    // One reading serves both parts. Two readings could put x and y on one display and describe
    // another when the pointer crosses over in between.
    const auto desktop = state.pointer->desktop();
    const Point at = position_on(desktop);
    Json record = Json::object();
    record["display"] = display_record(desktop);
    record["x"] = at.x;
    record["y"] = at.y;
    return json(core::json::dump(record), true);
  }
  if (url == "/api/display-info") return json(core::json::dump(get_display_info(state)));
  if (url == "/api/mouse-tracker-settings") return json(get_settings_json(state));
  return Answer{.status = 404, .contentType = "text/plain; charset=UTF-8", .body = "Not Found"};
}

void start_mouse_tracker_server(SharedState& state) {
  // Test and set in one step, so of two calls at the same time one launches the server.
  if (state.server.SERVER_RUNNING.exchange(true)) return;
  state.server.slot.launch([&state] { serve(state); });
}

std::string get_mouse_tracker_url(SharedState& state) {
  start_mouse_tracker_server(state);
  // The port is worked out the same way as in `serve`, not taken from the bound server, which may
  // not be listening yet.
  return fmt::format("http://localhost:{}/mouse-tracker", tracker_port());
}

}  // namespace mouse_tracker
