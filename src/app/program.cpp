/*
 * Builds the program's object graph, carries calls into the command registry and takes the program
 * down at exit. The constructor wires the handle, the state's callbacks, the injected records, the
 * commands and the overlay routes; from then on invoke() answers through a completion, and call()
 * wraps the same path in a coroutine. runLoop() runs the event loop, then the clean-up in a nested
 * loop, then the shutdown hooks, so the state record has to outlive it.
 */
#include "app/program.h"

#include "app/chat_route.h"
#include "app/eventsub_reactions.h"
#include "app/overlay_routes.h"
#include "app/state.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "features/app_info/app_info.h"
#include "features/chat_notifications/queue.h"
#include "peers/obs/connection.h"
#include "peers/obs/slot.h"
#include "features/overlay_server/routes.h"
#include "features/whisper/state.h"
#include "core/lifecycle.h"
#include "core/logging.h"
#include "shell/global_shortcuts.h"

namespace app {

// The members are initialised in the order the header declares them, so ownedState_ already holds
// the record when the reference state is bound to it.
Program::Program()
    : speech(native_speech::makeIdleHolder()), ownedState_(std::make_unique<state::AppState>()), state(*ownedState_) {
  handle.state = &state;
  handle.events = &events;
  state.chat.on_added = [&notifications = state.chat_notifications](const chat::ChatMessage& line) {
    chat_notifications::queue_notification(notifications, line);
  };
  // A saved Twitch sign-in that Twitch answers only after start-up gets the chat connection that
  // the page's start-up restore opens after a good restore.
  state.twitch.restore_retry->on_restored = [this] {
    // Takes the same path as a page's call, with an empty argument object. No page waits for this
    // answer, so its outcome is only logged.
    invoke("connect_twitch_chat", "{}", [](Reply reply) {
      if (reply.ok) core::log("twitch")->info("✅ Twitch chat connected");
      else core::log("twitch")->warn("⚠️ Could not auto-connect Twitch chat: {}", reply.json);
    });
  };
  // Records are found by their type, so the ones held behind pointers (tts, whisper) are added as
  // the objects they point to. The list has to be complete before the check for missing injections
  // below.
  injections_.add(state)
      .add(state.obs)
      .add(state.twitch)
      .add(state.hue)
      .add(state.voice)
      .add(state.redemptions)
      .add(state.chess)
      .add(state.wordle)
      .add(state.chat)
      .add(state.chat_notifications)
      .add(state.chat_commands)
      .add(state.twitch_chat)
      .add(state.eventsub)
      .add(state.youtube_chat)
      .add(state.task_list)
      .add(state.mouse_tracker)
      .add(state.music)
      .add(state.spotify)
      .add(state.timeline)
      .add(*state.tts)
      .add(state.settings)
      .add(state.automations)
      .add(state.ptt)
      .add(state.overlay_server)
      .add(state.watch_together)
      .add(state.raid)
      .add(*state.whisper)
      .add(speech)
      .add(handle);
  registerCommands(registry);
  // Needs both the full registry and the full injections. A command that takes a type nobody added
  // is logged here at start, and construction goes on.
  for (const auto& [command, type] : registry.missing(injections_))
    core::log("dispatch")->error("{}", core::missingInjection(command, type));
  registerOverlayRoutes(state);
  registerChatRoute(state);
  registerEventSubReactions(state);
  // Each peer's status reaches the pages as it changes.
  for (auto* feed :
       {&state.twitch.session, &state.twitch.bot, &state.hue.status, &state.twitch_chat.reading_status,
        &state.twitch_chat.sender_status, &state.eventsub.status, &state.youtube_chat.status, &state.spotify.status})
    feed->attach(&events);
  setAsideWatch_ = setAside.watch([this](const core::files::SetAside& aside) {
    events.emit(app_info::kSetAsideEvent, core::json::write(app_info::describe(aside)));
  });
}

// The OBS connection reads its bounds from this program's state record.
Program::~Program() {
  // The producers hold references into the state record, so they are dropped before the members
  // are destroyed.
  overlay_server::clear_producers(*state.overlay_server.routes);
  // Members go in reverse order: the event bus is destroyed before the state's records, and
  // setAside last. A watcher left in place could therefore emit on a bus that no longer exists.
  setAside.unwatch(setAsideWatch_);
  obs::forget_connection_of(state.obs);
}

void Program::invoke(std::string name, std::string_view argsJson, Completion complete) {
  app::invoke(registry, injections_, std::move(name), argsJson, std::move(complete));
}

// Both strings are taken by value, so they live in the coroutine's frame while it is suspended.
QCoro::Task<Reply> Program::call(std::string name, std::string argsJson) {
  auto [tx, rx] = core::OneShot<Reply>::make();
  invoke(std::move(name), argsJson, [tx](Reply r) { tx->send(std::move(r)); });
  auto reply = co_await rx;
  // An empty result becomes an error reply, so the awaiting caller gets a Reply either way.
  co_return reply ? std::move(*reply) : errorReply("the command ended without an answer");
}

QCoro::Task<> shutdown_cleanup(state::AppState& state) {
  auto pendingCleanupGpuResources = whisper::cleanup_gpu_resources(*state.whisper);
  co_await std::move(pendingCleanupGpuResources);
  auto pendingCleanupObsConnection = obs::cleanup_obs_connection(*state.obs.session);
  co_await std::move(pendingCleanupObsConnection);
}

int runLoop(QCoreApplication& app, state::AppState& state) {
  auto log = core::log("app");
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [log] {
    core::beginExit();
    log->info("🛑 App exit requested — starting resource cleanup...");
  });
  int code = app.exec();
  // Usually the second call, since aboutToQuit has run the handler above by now; beginExit() has
  // to tolerate being repeated.
  core::beginExit();

  log->info("🛑 App exiting — cleaning up GPU and network resources...");
  QEventLoop loop;
  bool done = false;
  // Not detached: this scope runs the loop until the clean-up has ended, so the task may reach its
  // locals. One that fails is logged and ends the loop all the same, or the program would never exit.
  auto cleaning = [](state::AppState& state, bool& done, QEventLoop& loop) -> QCoro::Task<> {
    try {
      auto pendingShutdownCleanup = shutdown_cleanup(state);
      co_await std::move(pendingShutdownCleanup);
    } catch (const std::exception& e) {
      core::log("app")->error("Background task 'exit clean-up' failed: {}", e.what());
    } catch (...) {
      core::log("app")->error("Background task 'exit clean-up' failed");
    }
    done = true;
    loop.quit();
  }(state, done, loop);
  // A clean-up that never suspends has finished before this line, and its quit() came before the
  // loop was running. Without the test of done, exec() would then wait for a quit that had already
  // passed.
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  log->info("✅ Resource cleanup complete, app exiting cleanly");

  core::runShutdownHooks();
  return code;
}

}  // namespace app
