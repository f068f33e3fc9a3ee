#pragma once
// Push-to-talk held on an extra mouse button ("Mouse3" middle, "Mouse4" back, "Mouse5" forward):
// a listener thread watches the system-wide button events without taking them, and an emitter
// thread tells the page "ptt-pressed" and "ptt-released", the same events as the keyboard key.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace commands {
struct Handle;
}

namespace mouse_hook {

// The listener should run; the newest listener's thread clears it when it ends by itself.
extern std::atomic<bool> MOUSE_LISTENER_ACTIVE;
// The push-to-talk button, 3, 4 or 5; 0 for none.
extern std::atomic<std::uint8_t> PTT_MOUSE_BUTTON;
// The push-to-talk button is held.
extern std::atomic<bool> MOUSE_PTT_PRESSED;

// "mouse3", "mouse4" and "mouse5" in any case give 3, 4 and 5; the text is not trimmed.
std::optional<std::uint8_t> parse_mouse_button(std::string_view text);

// (Re)starts the listener for the button and returns at once. Each start is a generation of its
// own: threads of an older start never report and never clear the flag. The listener watches
// from one second after the start (on core::clock()), a restart 100 ms later still, so the
// previous listener has let go first.
void start_mouse_listener(std::uint8_t button, const commands::Handle& handle);
// Asks the listener to stop, without waiting; a button held now sends no release.
void stop_mouse_listener();
// Stops the listener and waits for every thread it started (exit clean-up, tests).
void join_mouse_listener_threads();

}  // namespace mouse_hook
