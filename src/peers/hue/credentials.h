#pragma once
// The paired bridge's address and user name, kept in "hue_config.json" in the "tollmoor" folder
// for the code that runs outside a page command (the light helpers, the scene recall of the
// redemptions). The file is the hand-over point: nothing is cached, every call reads it anew.
// The user name is a secret: the file and its folder are owner-only, and it is never logged.
//
// These calls touch the disk: coroutines use the awaitable forms, which run them off the main
// thread.
#include <QCoro/QCoroTask>

#include <filesystem>
#include <optional>
#include <string>

#include "peers/hue/records.h"
#include "core/result.h"

namespace hue {

// The full path of "hue_config.json"; "Failed to get config directory" when the platform has no
// per-user data folder. Creates nothing.
core::Result<std::filesystem::path> get_config_path();

// The saved pairing; none when the file is missing, unreadable or not a valid configuration.
// Never fails and never logs.
std::optional<SavedHueConfig> load_credentials();

// Writes the file whole, owner-only, creating the owner-only "tollmoor" folder when needed.
core::Result<> save_credentials(const std::string& bridgeIp, const std::string& username);

// Removes the file; a missing file or a failure to remove it is not an error.
void delete_credentials();

QCoro::Task<std::optional<SavedHueConfig>> loadCredentialsOffThread();
QCoro::Task<core::Result<>> saveCredentialsOffThread(std::string bridgeIp, std::string username);
QCoro::Task<> deleteCredentialsOffThread();

}  // namespace hue
