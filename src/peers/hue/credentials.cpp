/*
 * Keeps one bridge pairing on disk as JSON. Loading, saving and deleting all start from
 * `get_config_path` and do their work on the calling thread; the OffThread forms run the same
 * functions through core::offThread. Loading and the check handed to the file writer and remover
 * share one parser, so they agree on what a valid file is.
 */
#include "peers/hue/credentials.h"

#include <system_error>

#include <fmt/format.h>

#include "core/files.h"
#include "core/folders.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace hue {

namespace fs = std::filesystem;

namespace {

// The reader's reason may quote the file, and the file holds the user name: the log gets this.
core::Result<SavedHueConfig> parseCredentials(std::string_view bytes) {
  auto saved = core::json::readText<SavedHueConfig>(bytes);
  if (!saved) return core::fail(core::ErrorKind::BadInput, "it does not hold a bridge address and user name");
  return saved;
}

core::Result<> checkCredentials(std::string_view bytes) {
  if (auto saved = parseCredentials(bytes); !saved) return core::fail(saved.error());
  return {};
}

}  // namespace

core::Result<fs::path> get_config_path() {
  auto folder = core::folders::hueData();
  // An empty path is not absolute either, so a folder that could not be found ends here rather
  // than as a file in the working directory.
  if (!folder.is_absolute()) return core::fail("Failed to get config directory");
  return folder / "hue_config.json";
}

std::optional<SavedHueConfig> load_credentials() {
  auto path = get_config_path();
  if (!path) return std::nullopt;
  auto bytes = core::files::readIfExists(*path);
  // The first test catches a failed read, the second a file that does not exist.
  if (!bytes || !*bytes) return std::nullopt;
  auto saved = parseCredentials(**bytes);
  if (!saved) return std::nullopt;
  return std::move(*saved);
}

core::Result<> save_credentials(const std::string& bridgeIp, const std::string& username) {
  auto path = get_config_path();
  if (!path) return core::fail(path.error());
  const auto folder = path->parent_path();
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    // The parents are made separately with default permissions; only the last folder is narrowed
    // to its owner.
    fs::create_directories(folder.parent_path(), ec);
    // Each step runs only while `ec` is clear, so the message returned below belongs to the step
    // that failed.
    if (!ec) fs::create_directory(folder, ec);
    if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return core::fail(ec.message());
  }
  auto text = core::json::dumpPretty(core::json::write(SavedHueConfig{bridgeIp, username}));
  if (auto written = core::files::writeWhole(*path, text, {.check = &checkCredentials, .ownerOnly = true}); !written)
    return core::fail(written.error());
  core::log("hue")->info("Saved Hue credentials to \"{}\"", path->string());
  return {};
}

void delete_credentials() {
  auto path = get_config_path();
  if (!path) return;
  // A damaged file is kept aside rather than deleted.
  if (auto removed = core::files::removeFile(*path, &checkCredentials); !removed)
    core::log("hue")->warn("Could not remove the Hue credentials: {}", removed.error());
}

QCoro::Task<std::optional<SavedHueConfig>> loadCredentialsOffThread() {
  auto task = core::offThread(&load_credentials);
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<>> saveCredentialsOffThread(std::string bridgeIp, std::string username) {
  // Both strings are copied into the lambda, so the work on the other thread does not depend on
  // this coroutine's parameters.
  auto task = core::offThread([bridgeIp, username] { return save_credentials(bridgeIp, username); });
  co_return co_await std::move(task);
}

QCoro::Task<> deleteCredentialsOffThread() {
  auto task = core::offThread(&delete_credentials);
  co_await std::move(task);
}

}  // namespace hue
