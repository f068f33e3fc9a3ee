#pragma once
// The page's two ways into the operating system: starting the program at login and opening a
// link in the default browser.
#include <string>

#include "core/result.h"

namespace settings {

// Installs or removes the login entry, then records the choice as `launchAtLogin` in the
// application settings.
core::Result<> set_launch_at_login(bool enabled);

// Opens an absolute http or https URL with the system's opener; anything else is refused and
// nothing is started.
core::Result<> open_url(std::string url);

}  // namespace settings
