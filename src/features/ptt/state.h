#pragma once
// The push-to-talk module's state record: the registered key chord, whether it is held, and the
// mouse-button listener's controls. Nothing in it is saved.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "features/ptt/hotkey.h"
#include "core/lifetime.h"
#include "core/guarded.h"

namespace mouse_hook {

struct Run;  // one start of the listener, shared by its two threads

struct ListenerThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

// The mouse-button listener's controls, shared with the threads it starts; the last holder joins
// them (exit clean-up does it first).
struct Listener : std::enable_shared_from_this<Listener> {
  // The listener should run; the newest listener's thread clears it when it ends by itself.
  std::atomic<bool> MOUSE_LISTENER_ACTIVE{false};
  // The push-to-talk button, 3, 4 or 5; 0 for none.
  std::atomic<std::uint8_t> PTT_MOUSE_BUTTON{0};
  // The push-to-talk button is held.
  std::atomic<bool> MOUSE_PTT_PRESSED{false};

  // Starts and stops happen on the main thread; a listener thread that ends takes this lock to
  // clear the flag only while its start is still the newest.
  std::mutex controlMutex;
  std::atomic<std::uint64_t> GENERATION{0};
  std::shared_ptr<Run> currentRun;      // under controlMutex
  std::vector<ListenerThread> threads;  // main thread only
  // Exit's hook that joins the threads is added by the first start.
  std::once_flag exitHookAdded;
  // A start's wait before its gate opens ends with the record.
  core::Lifetime lifetime;

  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();
};

}  // namespace mouse_hook

namespace ptt {

struct State {
  // The key chord registered for push-to-talk; empty while none is (a mouse button does not count).
  core::Guarded<std::optional<Shortcut>> PTT_SHORTCUT;
  // The registered chord is held.
  std::atomic<bool> PTT_PRESSED{false};
  std::shared_ptr<mouse_hook::Listener> mouse = std::make_shared<mouse_hook::Listener>();
};

}  // namespace ptt
