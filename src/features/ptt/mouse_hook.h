#pragma once
// Push-to-talk held on an extra mouse button ("Mouse3" middle, "Mouse4" back, "Mouse5" forward):
// a listener thread watches the system-wide button events without taking them, and an emitter
// thread tells the page "ptt-pressed" and "ptt-released", the same events as the keyboard key.
#include <cstdint>
#include <optional>
#include <string_view>

#include "features/ptt/state.h"

namespace app {
struct Handle;
}

namespace mouse_hook {

// "mouse3", "mouse4" and "mouse5" in any case give 3, 4 and 5; the text is not trimmed.
std::optional<std::uint8_t> parse_mouse_button(std::string_view text);

// (Re)starts the listener for the button and returns at once. Each start is a generation of its
// own: threads of an older start never report and never clear the flag. The listener watches
// from one second after the start (on core::clock()), a restart 100 ms later still, so the
// previous listener has let go first.
void start_mouse_listener(Listener& listener, std::uint8_t button, const app::Handle& handle);
// Asks the listener to stop, without waiting; a button held now sends no release.
void stop_mouse_listener(Listener& listener);
// Stops the listener and waits for every thread it started (exit clean-up, tests).
void join_mouse_listener_threads(Listener& listener);

}  // namespace mouse_hook
