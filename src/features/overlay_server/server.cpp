/*
 * Brings the overlay listener up on the slot's thread and builds the URLs that lead to it.
 * start_overlay_server claims SERVER_RUNNING, registers the shutdown hook and launches
 * run_overlay_server, which binds with at most one retry, starts the listener and passes it to the
 * slot. A failed bind clears the flag, so a later start can try again. The URLs are built from the
 * port in the environment at each call, not from the listener, so they are the same before, during
 * and after the bind.
 */
#include "features/overlay_server/server.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "features/overlay_server/routes.h"
#include "features/overlay_server/server_slot.h"
#include "core/lifecycle.h"
#include "core/logging.h"
#include "shell/loopback_server.h"

namespace overlay_server {
namespace {

auto logger() { return core::log("overlay_server"); }

// Pages poll every 0.2 to 3 s through keep-alive connections, well within the time a kept-alive
// connection may stay silent.
constexpr shell::LoopbackServer::Limits kLimits{.keepAlive = std::chrono::seconds(30)};

}  // namespace

core::Result<std::unique_ptr<shell::LoopbackServer>> listen_overlay(std::uint16_t port,
                                                                    std::shared_ptr<RouteOwners> owners) {
  // The port the pages are filled with is known once bound.
  auto bound = std::make_shared<std::atomic<std::uint16_t>>(port);
  auto server = shell::LoopbackServer::listenOn(
      port,
      [bound, owners = std::move(owners)](const shell::LoopbackServer::Request& request) {
        return answer(request, *bound, &embedded_page, *owners);
      },
      kLimits);
  // The handler exists before the bind, so it reads the port through `bound`. When port 0 was
  // asked for and the system picked 40123, the pages are filled with 40123.
  if (server) *bound = (*server)->port();
  return server;
}

std::uint16_t port_in_force(const char* variable, std::uint16_t fallback) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return fallback;
  const std::string_view value(text);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
  // The whole text must be a number from 1 to 65535: "9877" is taken, while "9877x", " 9877", "0"
  // and "70000" give the fallback.
  if (ec != std::errc() || end != value.data() + value.size() || port == 0 || port > 65535) return fallback;
  return static_cast<std::uint16_t>(port);
}

std::uint16_t overlay_port() { return port_in_force("CORVULINE_OVERLAY_PORT", kDefaultPort); }

std::string overlay_url(std::string_view path) { return fmt::format("http://localhost:{}{}", overlay_port(), path); }

void start_overlay_server(State& state) {
  // The exchange tests and sets the flag in one step, so of two callers at the same moment only
  // one launches a thread.
  if (state.SERVER_RUNNING.exchange(true)) {
    logger()->info("Overlay server already running in this process");
    return;
  }
  // A start repeated after a failure adds no second hook. The hook holds the slot weakly, so it
  // does nothing once the record is gone.
  std::call_once(state.exitHookAdded, [&state] {
    core::addShutdownHook("overlay server", [kept = std::weak_ptr(state.slot)] {
      if (const auto slot = kept.lock()) slot->stop();
    });
  });
  state.slot->launch([&state] { run_overlay_server(state); });
}

void run_overlay_server(State& state) {
  const auto port = overlay_port();
  auto server = listen_freeing_port(
      port, [port, owners = state.routes] { return listen_overlay(port, owners); },
      [port](const core::Error& error) {
        logger()->error("Failed to start overlay server: {}", error.text);
        logger()->info("Attempting to free port {}...", port);
      });
  if (!server) {
    if (held_by_running_copy(server.error())) logger()->warn("{}", server.error().text);
    else logger()->error("Failed to start overlay server after retry: {}", server.error().text);
    // Cleared as the thread's last act: the next start may join this thread as soon as it sees the
    // flag down.
    state.SERVER_RUNNING = false;
    return;
  }
  (*server)->start();
  // A stop() already under way joins this thread before it takes the listener, so one handed over
  // here during shutdown is still ended.
  state.slot->keep(std::move(*server));
  auto log = logger();
  log->info("🌐 Overlay server started at http://localhost:{}/overlay", port);
  log->info("🔊 TTS overlay available at http://localhost:{}/tts", port);
  log->info("📋 Task List overlay available at http://localhost:{}/tasks", port);
  log->info("💬 Chat overlay available at http://localhost:{}/chat", port);
  log->info("⏱️ Timers overlay available at http://localhost:{}/timers", port);
  log->info("📊 Timeline overlay available at http://localhost:{}/timeline", port);
  log->info("♟️ Chess overlay available at http://localhost:{}/chess", port);
  log->info("🎵 Music overlay available at http://localhost:{}/music", port);
}

std::string get_overlay_server_url(State& state) {
  start_overlay_server(state);
  return overlay_url("/overlay");
}

std::string get_task_overlay_url(State& state) {
  start_overlay_server(state);
  return overlay_url("/tasks");
}

std::string get_chat_overlay_url(State& state) {
  start_overlay_server(state);
  return overlay_url("/chat");
}

// Unlike the three URL commands above, this one does not start the server.
std::string get_music_overlay_url() { return overlay_url("/music"); }

}  // namespace overlay_server
