/*
 * Opens the chat page of the overlay server in a window of its own, or raises that window when it
 * is already there.
 */
#include "features/chat/popout.h"

#include "shell/handle.h"
#include "features/overlay_server/server.h"
#include "shell/windows.h"

namespace chat {

core::Result<> open_chat_popout(app::Handle& handle) {
  if (!handle.windows) return core::fail("No windows can be opened in this run");
  const std::string label(kPopoutLabel);
  // The fixed label identifies the window, so a second call raises the first pop-out instead of
  // creating another.
  if (handle.windows->exists(label)) {
    handle.windows->bringForward(label);
    return {};
  }
  shell::WindowDesc desc;
  desc.label = label;
  desc.url = overlay_server::overlay_url(kPopoutPath);
  desc.title = "Divede Chat";
  desc.width = 400;
  desc.height = 600;
  desc.minWidth = 300;
  desc.minHeight = 400;
  // The page shows viewers' text: it gets no way to call commands.
  desc.bridge = false;
  return handle.windows->create(desc);
}

}  // namespace chat
