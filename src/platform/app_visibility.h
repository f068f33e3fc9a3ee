#pragma once
// Hiding and showing the other programs' windows, so the focus overlay is all the streamer sees.
#include "core/result.h"

namespace platform::app_visibility {

// Minimises every window the window manager lists that belongs to another process, is not hidden
// already and is no desktop or panel. Linux: EWMH through Xlib on a connection of its own.
core::Result<> hideOtherApps();

// Brings back every hidden window the window manager lists, also those hidden before.
core::Result<> restoreAllApps();

}  // namespace platform::app_visibility
