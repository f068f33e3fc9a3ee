/*
 * Turns presses and releases of one mouse button into the page events "ptt-pressed" and
 * "ptt-released". Each start creates a Run shared by two threads: one waits for the gate, pumps
 * button events and queues presses and releases, the other takes them off the queue and emits
 * them. Both compare the run's generation with the listener's, so a stop or a later start makes
 * them end by themselves. The threads must be joined before the Listener is gone, because each Run
 * refers back to it.
 */
#include "features/ptt/mouse_hook.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/handle.h"
#include "core/clock.h"
#include "core/lifecycle.h"
#include "core/logging.h"
#include "platform/mouse_buttons.h"

namespace mouse_hook {

namespace {

auto log() { return core::log("ptt"); }

}  // namespace

enum class PttEvent { Pressed, Released };

// One start of the listener: its generation, the gate its listener thread waits at until the
// start delay has passed, and the channel from the listener thread to the emitter thread.
struct Run {
  Listener& owner;  // outlives the run: its last holder joins the run's threads
  std::uint64_t generation = 0;
  std::uint8_t button = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool gateOpen = false;
  std::deque<PttEvent> queue;
  bool closed = false;  // the listener thread has ended: nothing more comes

  // The wait in listen() also looks at atomics that are changed without this mutex. Taking and
  // dropping it here means the waiter has either not yet checked them or is already asleep, so the
  // wake-up cannot fall between its check and its sleep.
  void notify() {
    { std::lock_guard lk(mutex); }
    changed.notify_all();
  }
};

namespace {

// The flag alone is not enough: after a stop and a quick start it is true again, and it is the
// generation that tells run 1's threads that run 2 has replaced them.
bool isCurrent(const Run& run) { return run.owner.MOUSE_LISTENER_ACTIVE && run.owner.GENERATION == run.generation; }

void send(Run& run, PttEvent event) {
  {
    std::lock_guard lk(run.mutex);
    run.queue.push_back(event);
  }
  run.changed.notify_all();
}

// MOUSE_PTT_PRESSED filters repeats, so presses and releases alternate within a run: down, down,
// up queues one Pressed and one Released, and an up whose down came before the watch began queues
// nothing.
void onButton(Run& run, const platform::MouseButtonEvent& event) {
  if (!isCurrent(run)) return;
  Listener& listener = run.owner;
  const std::uint8_t button = listener.PTT_MOUSE_BUTTON;
  if (button == 0 || event.button != button) return;
  if (event.down) {
    if (listener.MOUSE_PTT_PRESSED) return;
    listener.MOUSE_PTT_PRESSED = true;
    log()->info("🖱️ Mouse{} pressed (XInput2)", button);
    send(run, PttEvent::Pressed);
  } else {
    if (!listener.MOUSE_PTT_PRESSED) return;
    listener.MOUSE_PTT_PRESSED = false;
    log()->info("🖱️ Mouse{} released (XInput2)", button);
    send(run, PttEvent::Released);
  }
}

void listen(const std::shared_ptr<Run>& run) {
  log()->info("🖱️ Waiting 1s for app initialization...");
  {
    std::unique_lock lk(run->mutex);
    run->changed.wait(lk, [&] { return run->gateOpen || !isCurrent(*run); });
  }
  if (isCurrent(*run)) {
    log()->info("🖱️ Creating XInput2 tap for Mouse{}", run->button);
    auto watch = platform::openMouseButtonWatch();
    if (!watch) {
      log()->error("❌ Failed to create XInput2 tap: {}", watch.error());
      log()->error("   Make sure the X server offers XInput 2");
    } else {
      log()->info("✅ XInput2 tap created successfully");
      log()->info("🖱️ XInput2 tap enabled, entering run loop");
      auto sink = [&](const platform::MouseButtonEvent& event) { onButton(*run, event); };
      // Slices of 100 ms: a stop takes effect within one without a wake-up signal.
      while (isCurrent(*run)) {
        if (!(*watch)->pump(std::chrono::milliseconds(100), sink)) {
          log()->error("Lost the X display connection; mouse push-to-talk stops");
          break;
        }
      }
      log()->info("🖱️ XInput2 tap run loop ended");
    }
  }
  log()->info("🖱️ Mouse listener thread ended");
  {
    // Check and clear share the lock under which a start raises GENERATION; otherwise an old
    // thread could pass the check and then clear the flag of the start that has just replaced it.
    Listener& listener = run->owner;
    std::lock_guard lk(listener.controlMutex);
    if (listener.GENERATION == run->generation) listener.MOUSE_LISTENER_ACTIVE = false;
  }
  {
    // Reached with or without a watch, because the emitter sleeps until there is an event or this
    // flag, and a join would otherwise wait for it without end.
    std::lock_guard lk(run->mutex);
    run->closed = true;
  }
  run->changed.notify_all();
}

void emitEvents(const std::shared_ptr<Run>& run, app::Handle handle) {
  log()->info("🖱️ PTT event emitter thread started");
  while (true) {
    PttEvent event;
    {
      std::unique_lock lk(run->mutex);
      run->changed.wait(lk, [&] { return !run->queue.empty() || run->closed; });
      if (run->queue.empty()) break;
      event = run->queue.front();
      run->queue.pop_front();
    }
    // An event that arrives after the stop is dropped.
    if (!isCurrent(*run)) break;
    if (event == PttEvent::Pressed) {
      log()->info("🖱️ Emitting ptt-pressed event");
      handle.emit("ptt-pressed");
    } else {
      log()->info("🖱️ Emitting ptt-released event");
      handle.emit("ptt-released");
    }
  }
  log()->info("🖱️ PTT event emitter thread ended");
}

void startThread(Listener& listener, std::function<void()> body) {
  // The flag is shared by the thread and its record, so it stays valid when the vector moves the
  // record. It is set after the body returns, which keeps the join in reapEnded() short.
  auto done = std::make_shared<std::atomic<bool>>(false);
  listener.threads.push_back({std::thread([body = std::move(body), done] {
                                body();
                                *done = true;
                              }),
                              done});
}

// Threads of earlier starts that have ended are joined, so they do not pile up.
void reapEnded(Listener& listener) {
  std::erase_if(listener.threads, [](ListenerThread& t) {
    if (!*t.done) return false;
    t.thread.join();
    return true;
  });
}

}  // namespace

std::optional<std::uint8_t> parse_mouse_button(std::string_view text) {
  const auto lower = QString::fromUtf8(text.data(), qsizetype(text.size())).toLower();
  if (lower == u"mouse3") return 3;
  if (lower == u"mouse4") return 4;
  if (lower == u"mouse5") return 5;
  return std::nullopt;
}

Listener::~Listener() { join_mouse_listener_threads(*this); }

void start_mouse_listener(Listener& listener, std::uint8_t button, const app::Handle& handle) {
  std::call_once(listener.exitHookAdded, [&listener] {
    // The hook holds a weak pointer, so it does not keep the listener alive until exit.
    core::addShutdownHook("mouse push-to-talk", [kept = listener.weak_from_this()] {
      if (const auto held = kept.lock()) join_mouse_listener_threads(*held);
    });
  });

  // Read before the stop below clears the flag, since it also chooses the delay: 1100 ms for a
  // restart, 1000 ms otherwise.
  const bool restart = listener.MOUSE_LISTENER_ACTIVE;
  if (restart) {
    log()->info("🖱️ Mouse listener already active, restarting...");
    stop_mouse_listener(listener);
  }
  reapEnded(listener);

  auto run = std::make_shared<Run>(listener);
  run->button = button;
  {
    // These must be set before the threads start: a thread that found the flag still false or
    // another generation would take its run for stopped and end at once.
    std::lock_guard lk(listener.controlMutex);
    run->generation = ++listener.GENERATION;
    listener.PTT_MOUSE_BUTTON = button;
    listener.MOUSE_LISTENER_ACTIVE = true;
    listener.MOUSE_PTT_PRESSED = false;
    listener.currentRun = run;
  }
  log()->info("🖱️ Starting XInput2 mouse listener for Mouse{}", button);

  startThread(listener, [run, handle] { emitEvents(run, handle); });
  startThread(listener, [run] { listen(run); });
  // The wait is on the program's clock, so tests move time on instead of sleeping.
  const auto delay = std::chrono::milliseconds(restart ? 1100 : 1000);
  core::clock().runLater(
      delay,
      [run] {
        {
          std::lock_guard lk(run->mutex);
          run->gateOpen = true;
        }
        run->changed.notify_all();
      },
      "mouse listener start", listener.lifetime.view());
}

void stop_mouse_listener(Listener& listener) {
  log()->info("🖱️ Stopping mouse listener");
  std::shared_ptr<Run> run;
  {
    std::lock_guard lk(listener.controlMutex);
    listener.MOUSE_LISTENER_ACTIVE = false;
    listener.PTT_MOUSE_BUTTON = 0;
    listener.MOUSE_PTT_PRESSED = false;
    run = std::move(listener.currentRun);
  }
  // A listener still waiting out its start delay ends now.
  if (run) run->notify();
}

void join_mouse_listener_threads(Listener& listener) {
  // A cleared flag means the threads are already on their way out, so the joins need no further
  // stop.
  if (listener.MOUSE_LISTENER_ACTIVE) stop_mouse_listener(listener);
  for (auto& t : listener.threads) t.thread.join();
  listener.threads.clear();
}

}  // namespace mouse_hook
