#pragma once
// The chat pop-out: a window of its own showing the overlay server's chat page in its dark style.
#include "core/result.h"

namespace app {
struct Handle;
}

namespace chat {

inline constexpr std::string_view kPopoutLabel = "chat-popout";
// On the overlay server, whose port is the one in force.
inline constexpr std::string_view kPopoutPath = "/chat?dark=1";

// Command of the page: brings an open pop-out forward, or opens one. The overlay server is not
// started here; the page in the window appears once it runs.
core::Result<> open_chat_popout(app::Handle& handle);

}  // namespace chat
