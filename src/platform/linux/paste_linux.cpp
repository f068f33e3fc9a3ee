// The paste keystroke on X11: Control+V faked through the XTest extension on a connection of our
// own, so no other thread's use of Xlib is involved.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/paste.h"

namespace platform::paste {

const char* mechanism() { return "XTest"; }

// Owns the connection, so each failing return in prepare() after it is opened also closes it.
struct PasteKeystroke::Ready {
  std::unique_ptr<Display, int (*)(Display*)> display{nullptr, XCloseDisplay};
  KeyCode control = 0, v = 0;
};

PasteKeystroke::PasteKeystroke(std::unique_ptr<Ready> ready) : ready_(std::move(ready)) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs Ready to be a
// complete type.
PasteKeystroke::PasteKeystroke(PasteKeystroke&&) noexcept = default;
PasteKeystroke& PasteKeystroke::operator=(PasteKeystroke&&) noexcept = default;
PasteKeystroke::~PasteKeystroke() = default;

core::Result<PasteKeystroke> PasteKeystroke::prepare() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return core::fail(core::ErrorKind::NotConnected, "no X display (DISPLAY is not set)");
  auto ready = std::make_unique<Ready>();
  ready->display.reset(XOpenDisplay(name));
  Display* display = ready->display.get();
  if (!display) return core::fail(core::ErrorKind::NotConnected, fmt::format("cannot open the X display {}", name));
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor))
    return core::fail(core::ErrorKind::NotConnected, "the X server has no XTest extension");
  // XKeysymToKeycode gives 0 when no key carries the symbol, which the check below turns into a
  // failure.
  ready->control = XKeysymToKeycode(display, XK_Control_L);
  ready->v = XKeysymToKeycode(display, XK_v);
  if (!ready->control || !ready->v)
    return core::fail(core::ErrorKind::NotConnected, "this keyboard has no Control or V key");
  return PasteKeystroke(std::move(ready));
}

core::Result<> PasteKeystroke::send() {
  if (!ready_) return core::fail(core::ErrorKind::NotConnected, "the keystroke was already sent");
  // Taking ready_ out empties it, so a second send() fails at the check above. The local owner
  // closes the connection when this call returns.
  const auto ready = std::move(ready_);
  Display* display = ready->display.get();
  // Control has to go down before V and come up after it, or the focused application would see a
  // plain v.
  const bool sent = XTestFakeKeyEvent(display, ready->control, True, CurrentTime) &&
                    XTestFakeKeyEvent(display, ready->v, True, CurrentTime) &&
                    XTestFakeKeyEvent(display, ready->v, False, CurrentTime) &&
                    XTestFakeKeyEvent(display, ready->control, False, CurrentTime);
  // Waits for the server to have taken the events before the connection closes.
  XSync(display, False);
  // Carries no NotConnected kind, as sending had already begun; callers can tell this from a
  // keystroke that was never tried.
  if (!sent) return core::fail("the X server did not take the key events");
  return {};
}

core::Result<> sendPasteKeystroke() {
  auto keystroke = PasteKeystroke::prepare();
  if (!keystroke) return core::fail(keystroke.error());
  return keystroke->send();
}

}  // namespace platform::paste
