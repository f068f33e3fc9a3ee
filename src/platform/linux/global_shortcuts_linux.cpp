// Global shortcuts on X11: passive key grabs on the root window of our own display connection,
// served by one thread that owns that connection. Nothing else touches the Display, so Xlib needs
// no thread support; requests from other threads are queued to it and waited for.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/logging.h"
#include "platform/global_shortcuts.h"
#include "platform/linux/x_error_trap.h"

namespace platform {
namespace {

// Gives the keysym for a key code name, or NoSymbol for a name outside the table and the three
// patterns below. Letters map to the lowercase keysym, since Shift travels separately as a
// modifier: "KeyT" is 'T' - 'A' = 19, so XK_a + 19 = XK_t.
KeySym keysymFor(const std::string& code) {
  static const std::map<std::string, KeySym> named = {
      {"Space", XK_space},
      {"Enter", XK_Return},
      {"Tab", XK_Tab},
      {"Escape", XK_Escape},
      {"Backspace", XK_BackSpace},
      {"Backquote", XK_grave},
      {"Minus", XK_minus},
      {"Equal", XK_equal},
      {"BracketLeft", XK_bracketleft},
      {"BracketRight", XK_bracketright},
      {"Backslash", XK_backslash},
      {"Semicolon", XK_semicolon},
      {"Quote", XK_apostrophe},
      {"Comma", XK_comma},
      {"Period", XK_period},
      {"Slash", XK_slash},
  };
  if (auto it = named.find(code); it != named.end()) return it->second;
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return XK_a + (code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return XK_0 + (code[5] - '0');
  // Function keysyms are consecutive, so "F12" gives XK_F1 + 11. The length limit keeps n at 99 or
  // less, and "F0" or "F36" falls through to NoSymbol.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return NoSymbol;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 35) return XK_F1 + (n - 1);
  }
  return NoSymbol;
}

class X11Backend : public ShortcutBackend {
 public:
  X11Backend(Display* display, Callback callback) : display_(display), callback_(std::move(callback)) {
    root_ = DefaultRootWindow(display_);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Bool supported = False;
    // With detectable repeat a held key sends repeated presses and one final release. Where the
    // server lacks it, onRelease() has to filter the false releases.
    detectableRepeat_ = XkbSetDetectableAutoRepeat(display_, True, &supported) && supported;
    readModifierMasks();
    XSelectInput(display_, root_, KeyPressMask | KeyReleaseMask);
    XFlush(display_);
    // Started last: from here on the thread owns the Display, so all setup that uses it must come
    // before this line.
    thread_ = std::thread([this] { loop(); });
  }

  ~X11Backend() override {
    // The flag must be set before the wake-up, so that the loop sees it when poll() returns. The
    // join comes before the connection and the eventfd are closed because the thread uses both.
    stop_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    // Closing the connection releases its grabs.
    XCloseDisplay(display_);
    close(wake_);
  }

  core::Result<> grab(const Shortcut& shortcut) override {
    return onThread([this, shortcut]() -> core::Result<> {
      auto chord = resolve(shortcut);
      if (!chord) return core::fail(chord.error());
      auto [keycode, mask] = *chord;
      // A chord already held succeeds without a second entry, so a single ungrab() releases it.
      for (const auto& g : grabs_)
        if (g.keycode == keycode && g.mask == mask) return {};
      // X matches a grab's modifiers exactly, so the chord is grabbed once per lock-key state;
      // otherwise it would go dead while Caps Lock or Num Lock is on.
      int error = checked([&] {
        for (unsigned locks : lockCombinations())
          XGrabKey(display_, keycode, mask | locks, root_, True, GrabModeAsync, GrabModeAsync);
      });
      if (error) {
        // Drop the combinations that did go through, so a refused chord leaves nothing behind.
        checked([&] { ungrabAll(keycode, mask); });
        if (error == BadAccess)
          return core::fail(fmt::format("{} is already grabbed by another application", shortcut.describe()));
        return core::fail(fmt::format("the X server refused to grab {} (error {})", shortcut.describe(), error));
      }
      grabs_.push_back({shortcut, keycode, mask, false});
      return {};
    });
  }

  core::Result<> ungrab(const Shortcut& shortcut) override {
    return onThread([this, shortcut]() -> core::Result<> {
      auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.shortcut == shortcut; });
      if (it == grabs_.end()) return core::fail(fmt::format("{} is not registered", shortcut.describe()));
      // Uses the keycode and mask stored at grab time instead of resolving the key again, so what
      // is released is exactly what was grabbed.
      int error = checked([&] { ungrabAll(it->keycode, it->mask); });
      // The entry goes even if the server reports an error. After this `it` is invalid, so the
      // message below uses the captured shortcut.
      grabs_.erase(it);
      if (error)
        return core::fail(fmt::format("the X server refused to release {} (error {})", shortcut.describe(), error));
      return {};
    });
  }

 private:
  struct Grab {
    Shortcut shortcut;
    KeyCode keycode;
    // Without lock bits; onPress() compares it with an event state stripped the same way.
    unsigned mask;
    bool pressed;
  };

  // Finds which modifier bits Num Lock, Super and Alt sit on, as X lets the keyboard mapping
  // decide. The map has eight rows of max_keypermod keycodes, and row n stands for bit 1 << n: a
  // Num Lock key in row 4 gives 16, which is Mod2Mask.
  void readModifierMasks() {
    XModifierKeymap* map = XGetModifierMapping(display_);
    auto maskOf = [&](std::initializer_list<KeySym> syms) -> unsigned {
      for (KeySym sym : syms) {
        KeyCode code = XKeysymToKeycode(display_, sym);
        // Unused slots in the map hold 0, so a missing key must be skipped or it would match one
        // of them.
        if (!code) continue;
        for (int mod = 0; mod < 8; ++mod)
          for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[mod * map->max_keypermod + k] == code) return 1u << mod;
      }
      return 0;
    };
    numLockMask_ = maskOf({XK_Num_Lock});
    superMask_ = maskOf({XK_Super_L, XK_Super_R});
    altMask_ = maskOf({XK_Alt_L, XK_Alt_R, XK_Meta_L});
    if (!superMask_) superMask_ = Mod4Mask;
    if (!altMask_) altMask_ = Mod1Mask;
    XFreeModifiermap(map);
  }

  // If no modifier carries Num Lock, numLockMask_ is 0 and the list repeats 0 and LockMask. That
  // is harmless, since a client may grab its own combination again.
  std::vector<unsigned> lockCombinations() const { return {0u, LockMask, numLockMask_, numLockMask_ | LockMask}; }

  // Drops lock and mouse button bits from an event's state. With Super on Mod4 and Num Lock on
  // Mod2, Super+Shift under Num Lock arrives as 64 + 1 + 16 = 81 and is reduced to 65, the stored
  // mask.
  unsigned relevantMask() const { return ShiftMask | ControlMask | altMask_ | superMask_; }

  core::Result<std::pair<KeyCode, unsigned>> resolve(const Shortcut& shortcut) const {
    KeySym sym = keysymFor(shortcut.key);
    if (sym == NoSymbol) return core::fail(fmt::format("the key {} cannot be used for a shortcut", shortcut.key));
    KeyCode keycode = XKeysymToKeycode(display_, sym);
    if (!keycode) return core::fail(fmt::format("this keyboard has no key for {}", shortcut.key));
    unsigned mask = 0;
    if (shortcut.has(Shift)) mask |= ShiftMask;
    if (shortcut.has(Control)) mask |= ControlMask;
    if (shortcut.has(Alt)) mask |= altMask_;
    if (shortcut.has(Super)) mask |= superMask_;
    return std::pair{keycode, mask};
  }

  void ungrabAll(KeyCode keycode, unsigned mask) {
    for (unsigned locks : lockCombinations()) XUngrabKey(display_, keycode, mask | locks, root_);
  }

  // The trap's mutex is held while fn runs, so fn must not call checked() itself; grab() cleans up
  // in a second call for that reason.
  template <class Fn>
  int checked(Fn&& fn) {
    return x11::checked(display_, std::forward<Fn>(fn));
  }

  // Queues fn for the X thread and blocks until it has run. It must not be called from the
  // shortcut callback, which runs on that thread and would wait for itself.
  core::Result<> onThread(std::function<core::Result<>()> fn) {
    // std::function needs a copyable target and packaged_task can only be moved, hence the shared
    // pointer.
    auto task = std::make_shared<std::packaged_task<core::Result<>()>>(std::move(fn));
    auto result = task->get_future();
    {
      std::lock_guard lk(requestsMutex_);
      // Checked under the same lock that loop() holds when it sets dead_, so a request is either
      // refused here or answered by the loop's last pass.
      if (stop_ || dead_) return core::fail("the X display connection is closed");
      requests_.push_back([task] { (*task)(); });
    }
    wake();
    return result.get();
  }

  void wake() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
  }

  void runRequests() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lk(requestsMutex_);
      // Swapped out so that requests run without the lock and other threads can queue more
      // meanwhile.
      batch.swap(requests_);
    }
    for (auto& request : batch) request();
  }

  void loop() {
    const int xfd = ConnectionNumber(display_);
    while (true) {
      runRequests();
      // Must be drained before poll(): a request's XSync may already have read events into Xlib's
      // own queue, where the socket no longer shows them.
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress) onPress(event.xkey);
        else if (event.type == KeyRelease) onRelease(event.xkey);
      }
      if (stop_) break;
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[0].revents & (POLLHUP | POLLERR)) {
        core::log("shortcuts")->error("Lost the X display connection; global shortcuts stop working");
        break;
      }
      if (fds[1].revents & POLLIN) {
        // Reading resets the eventfd counter; left unread, it would make every later poll() return
        // at once.
        uint64_t count;
        [[maybe_unused]] auto n = read(wake_, &count, sizeof count);
      }
    }
    // Answer whatever is still queued so no caller waits for ever.
    std::lock_guard lk(requestsMutex_);
    dead_ = true;
    for (auto& request : requests_) request();
    requests_.clear();
  }

  void onPress(const XKeyEvent& key) {
    const unsigned mods = key.state & relevantMask();
    for (auto& g : grabs_) {
      if (g.keycode != key.keycode || g.mask != mods) continue;
      if (g.pressed) return;  // key repeat of a held chord
      g.pressed = true;
      callback_(g.shortcut, ShortcutState::Pressed);
      return;
    }
  }

  void onRelease(const XKeyEvent& key) {
    // Without detectable auto-repeat the server sends a release right before each repeated press,
    // with the same time stamp: such a pair is no release.
    if (!detectableRepeat_ && XEventsQueued(display_, QueuedAfterReading)) {
      XEvent next;
      XPeekEvent(display_, &next);
      if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time) {
        XNextEvent(display_, &next);
        return;
      }
    }
    // The modifiers may already be up when the key comes up: match the key alone.
    for (auto& g : grabs_) {
      // No early return: if Shift is added while Super+KeyT is held, a repeat can mark
      // Super+Shift+KeyT pressed too, and both need their release.
      if (g.keycode != key.keycode || !g.pressed) continue;
      g.pressed = false;
      callback_(g.shortcut, ShortcutState::Released);
    }
  }

  Display* display_;
  Window root_;
  Callback callback_;
  int wake_ = -1;
  bool detectableRepeat_ = false;
  unsigned numLockMask_ = 0, superMask_ = 0, altMask_ = 0;
  std::vector<Grab> grabs_;  // the X thread's alone
  std::thread thread_;
  std::mutex requestsMutex_;
  std::deque<std::function<void()>> requests_;
  std::atomic<bool> stop_{false};
  bool dead_ = false;  // under requestsMutex_
};

}  // namespace

core::Result<std::unique_ptr<ShortcutBackend>> openShortcutBackend(ShortcutBackend::Callback callback) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return core::fail("no X display (DISPLAY is not set)");
  Display* display = XOpenDisplay(name);
  if (!display) return core::fail(fmt::format("cannot open the X display {}", name));
  // The backend takes over the connection and closes it in its destructor.
  return std::unique_ptr<ShortcutBackend>(new X11Backend(display, std::move(callback)));
}

}  // namespace platform
