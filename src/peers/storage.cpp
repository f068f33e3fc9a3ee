#include "peers/storage.h"

#include <system_error>

#include <fmt/format.h>

#include "core/files.h"
#include "core/folders.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "platform/secrets.h"

namespace storage {
namespace {

namespace fs = std::filesystem;
using core::fail;
using core::say;

constexpr std::string_view kObsFile = "obs_config.json";
constexpr std::string_view kLeaderboardFile = "leaderboard.json";

std::string passwordKey() { return secrets::fieldKey(kObsFile, "password"); }

// The file's record; the reason, without the reader's echo of the text, when it does not parse.
template <class T>
core::Result<T> parseFile(std::string_view bytes) {
  auto record = core::json::readText<T>(bytes);
  if (!record) return fail(core::ErrorKind::BadInput, secrets::withoutEcho(record.error().text));
  return record;
}

// What the saves and the removal check before they replace a file: a damaged one is set aside.
template <class T>
core::files::ContentCheck contentOf() {
  return [](std::string_view bytes) -> core::Result<> {
    if (auto record = parseFile<T>(bytes); !record) return fail(record.error());
    return {};
  };
}

// The record in the file, or nullopt when it is missing or unusable.
template <class T>
std::optional<T> readFile(const fs::path& path) {
  auto bytes = core::files::readIfExists(path);
  if (!bytes || !*bytes) return std::nullopt;
  auto record = parseFile<T>(**bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <class T>
core::Result<> writeFileAt(const fs::path& path, const T& record, bool ownerOnly, std::string_view what) {
  std::string text;
  try {
    text = core::json::dumpPretty(core::json::write(record));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  const core::files::Options file{.check = contentOf<T>(), .ownerOnly = ownerOnly};
  if (auto written = core::files::writeWhole(path, text, file); !written) return fail(written.error());
  say(fmt::format("💾 Saved {} to \"{}\"", what, path.string()));
  return {};
}

template <class T>
core::Result<> writeFile(std::string_view name, const T& record, bool ownerOnly, std::string_view what) {
  auto folder = ensure_data_dir();
  if (!folder) return fail(folder.error());
  return writeFileAt(*folder / name, record, ownerOnly, what);
}

}  // namespace

core::Result<> write_data_text(std::string_view name, std::string_view text, const core::files::Options& options) {
  auto folder = ensure_data_dir();
  if (!folder) return fail(folder.error());
  if (auto written = core::files::writeWhole(*folder / name, text, options); !written) return fail(written.error());
  return {};
}

fs::path get_data_dir() {
  auto home = core::folders::home();
  if (home.empty()) home = ".";
  auto dir = home / ".corvuline";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) fs::create_directories(dir, ec);
  return dir;
}

core::Result<fs::path> ensure_data_dir() {
  auto dir = get_data_dir();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) {
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
  }
  return dir;
}

namespace {

// Writes of the OBS file and its password take their turns, in the order they were asked for.
core::AsyncMutex& obsConfigTurns() {
  static core::AsyncMutex turns;
  return turns;
}

// The file's record, the password not filled in; the defaults when it is missing or unusable.
ObsConfigData readObsConfig() {
  auto path = get_data_dir() / kObsFile;
  auto record = readFile<ObsConfigData>(path);
  if (!record) return {};
  say(fmt::format("📂 Loaded OBS config from \"{}\"", path.string()));
  return *record;
}

QCoro::Task<> writeAgainWithoutPassword(fs::path path);

// A password the store has not taken yet stays in the (owner-only) file until it has; the file
// is then written again without it.
core::Result<> saveObsConfigAt(const fs::path& path, ObsConfigData record) {
  // Saved without a password, or with an empty one: what the store held for it is stale.
  const bool noPassword = !record.password || record.password->empty();
  if (!noPassword)
    *record.password =
        secrets::textForFile(passwordKey(), *record.password, [path] { return writeAgainWithoutPassword(path); });
  auto written = writeFileAt(path, record, true, "OBS config");
  if (written && noPassword) secrets::forget(passwordKey());
  return written;
}

core::Result<> saveObsConfig(const ObsConfigData& record) {
  auto folder = ensure_data_dir();
  if (!folder) return fail(folder.error());
  return saveObsConfigAt(*folder / kObsFile, record);
}

QCoro::Task<> writeAgainWithoutPassword(fs::path path) {
  auto rewriting = core::offThreadInTurn(obsConfigTurns(), [path]() -> core::Result<> {
    // Written again only where it was written, and only while it is still there.
    auto bytes = core::files::readIfExists(path);
    if (!bytes || !*bytes) return {};  // gone meanwhile: nothing to move
    auto record = parseFile<ObsConfigData>(**bytes);
    if (!record) return {};  // a damaged file is left for the next save to set aside
    if (!record->password || record->password->empty()) return {};
    return saveObsConfigAt(path, std::move(*record));
  });
  if (auto done = co_await std::move(rewriting); !done)
    core::log("storage")->warn("Could not move the OBS password out of {}: {}", kObsFile, done.error());
}

}  // namespace

std::vector<std::string> secretKeys() { return {passwordKey()}; }

QCoro::Task<ObsConfigData> ObsConfigData::load() {
  auto reading = core::offThread([] { return readObsConfig(); });
  auto record = co_await std::move(reading);
  if (record.password && record.password->empty()) {
    auto recalling = secrets::recall(passwordKey());
    if (auto stored = co_await std::move(recalling)) record.password = std::move(*stored);
  }
  co_return record;
}

QCoro::Task<core::Result<>> ObsConfigData::save() const {
  return core::offThreadInTurn(obsConfigTurns(), [wanted = *this] { return saveObsConfig(wanted); });
}

namespace {

// Writes of the leaderboard take their turns, in the order they were asked for.
core::AsyncMutex& leaderboardTurns() {
  static core::AsyncMutex turns;
  return turns;
}

core::Result<LeaderboardData> readLeaderboard() {
  auto path = get_data_dir() / kLeaderboardFile;
  auto bytes = core::files::readIfExists(path);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return LeaderboardData{};
  auto record = parseFile<LeaderboardData>(**bytes);
  if (!record) return LeaderboardData{};
  say(fmt::format("📂 Loaded leaderboard from \"{}\"", path.string()));
  return record;
}

}  // namespace

QCoro::Task<LeaderboardData> LeaderboardData::load() {
  return core::offThread([] {
    auto record = readLeaderboard();
    return record ? std::move(*record) : LeaderboardData{};
  });
}

QCoro::Task<core::Result<LeaderboardData>> LeaderboardData::read() {
  return core::offThread([] { return readLeaderboard(); });
}

QCoro::Task<core::Result<>> LeaderboardData::save() const {
  return core::offThreadInTurn(leaderboardTurns(),
                               [record = *this] { return writeFile(kLeaderboardFile, record, false, "leaderboard"); });
}

QCoro::Task<> remove_obs_config() {
  return core::offThreadInTurn(obsConfigTurns(), [] {
    // A damaged file is kept aside rather than deleted; other failures leave it where it is.
    if (auto removed = core::files::removeFile(get_data_dir() / kObsFile, contentOf<ObsConfigData>()); !removed)
      core::log("storage")->warn("Could not remove {}: {}", kObsFile, removed.error());
    secrets::forget(passwordKey());
  });
}

}  // namespace storage
