#include "peers/settings.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/files.h"
#include "core/off_thread.h"
#include "core/folders.h"
#include "core/logging.h"
#include "platform/secrets.h"

namespace settings {
namespace {

namespace fs = std::filesystem;
using core::fail;

constexpr std::string_view kFileName = "settings.json";

auto logger() { return core::log("settings"); }

// Every load and save of the file, and each load-change-save of a section, runs under it. Held
// only around file work: the credential store is never waited for under it.
std::mutex SETTINGS_FILE_LOCK;

// ---- secret members --------------------------------------------------------------------------

struct SecretSlot {
  std::string_view field;
  std::string* (*in)(PersistedSettings&);
};

std::string* obsPassword(PersistedSettings& s) { return s.obs && s.obs->password ? &*s.obs->password : nullptr; }
std::string* twitchToken(PersistedSettings& s) { return s.twitch ? &s.twitch->access_token : nullptr; }
std::string* botToken(PersistedSettings& s) { return s.twitch_bot ? &s.twitch_bot->access_token : nullptr; }

constexpr std::size_t kSecretCount = 3;
const std::array<SecretSlot, kSecretCount> kSecrets = {{
    {"obs.password", &obsPassword},
    {"twitch.access_token", &twitchToken},
    {"twitch_bot.access_token", &botToken},
}};
constexpr std::size_t kObsPassword = 0, kTwitchToken = 1, kBotToken = 2;

std::string keyOf(const SecretSlot& slot) { return secrets::fieldKey(kFileName, slot.field); }

// Runs on the event loop once the store has taken a value that the file at `path` still holds.
QCoro::Task<> writeAgainWithoutSecrets(fs::path path);

// The values a save brings: the secret members the caller set to an empty text, whose stored
// values are stale.
struct Incoming {
  std::array<bool, kSecretCount> emptied{};
};

Incoming incomingOf(const PersistedSettings* incoming) {
  Incoming out;
  if (!incoming) return out;
  auto copy = *incoming;
  for (std::size_t slot = 0; slot < kSecretCount; ++slot)
    if (auto* v = kSecrets[slot].in(copy); v && v->empty()) out.emptied[slot] = true;
  return out;
}

// ---- the file --------------------------------------------------------------------------------

// The record in the file's bytes. Every failure here means damaged content (BadInput): the writer
// sets such a file aside before it replaces it.
core::Result<PersistedSettings> parseSettings(std::string_view text) {
  const std::string bytes(text);
  if (!core::files::isUtf8(bytes))
    return fail(core::ErrorKind::BadInput, "Failed to read settings: stream did not contain valid UTF-8");
  auto parsed = core::json::parse(bytes);
  core::Result<PersistedSettings> record =
      parsed ? core::json::read<PersistedSettings>(*parsed) : core::Result<PersistedSettings>(fail(parsed.error()));
  if (!record)
    return fail(core::ErrorKind::BadInput,
                fmt::format("Failed to parse settings: {}", secrets::withoutEcho(record.error().text)));
  if (!parsed->contains("focus_mode_hotkey")) record->focus_mode_hotkey = default_focus_mode_hotkey();
  return record;
}

const core::files::Options kFile{
    .check = [](std::string_view bytes) -> core::Result<> {
      if (auto record = parseSettings(bytes); !record) return fail(record.error());
      return {};
    },
    // Owner-only: it holds the tokens the credential store has not taken (or there is none).
    .ownerOnly = true,
};

// Reads and parses the file; the caller holds the lock.
core::Result<PersistedSettings> loadLocked(const fs::path& path, bool quiet = false) {
  auto bytes = core::files::readIfExists(path);
  if (!bytes) return fail(fmt::format("Failed to read settings: {}", bytes.error()));
  if (!*bytes) {
    if (!quiet) logger()->info("No settings file found, using defaults");
    return PersistedSettings{};
  }
  auto record = parseSettings(**bytes);
  if (record && !quiet) logger()->info("Loaded settings from \"{}\"", path.string());
  return record;
}

// Writes the record; the caller holds the lock. `onDisk` is what the file held before. Returns the
// secret slots of sections that the write removed. A secret the store does not hold yet stays in
// the (owner-only) file until the store has it; the file is then written again without it.
core::Result<std::vector<std::size_t>> writeLocked(const fs::path& path, PersistedSettings record,
                                                   const std::optional<PersistedSettings>& onDisk) {
  for (std::size_t slot = 0; slot < kSecretCount; ++slot) {
    if (auto* value = kSecrets[slot].in(record))
      *value = secrets::textForFile(keyOf(kSecrets[slot]), *value, [path] { return writeAgainWithoutSecrets(path); });
  }
  std::string text;
  try {
    text = core::json::dumpPretty(core::json::write(record));
  } catch (const std::exception& e) {
    return fail(fmt::format("Failed to serialize settings: {}", e.what()));
  }
  if (auto written = core::files::writeWhole(path, text, kFile); !written)
    return fail(fmt::format("Failed to write settings: {}", written.error()));
  logger()->info("Saved settings to \"{}\"", path.string());

  std::vector<std::size_t> removed;
  if (onDisk) {
    auto before = *onDisk;
    if (before.obs && before.obs->password && !obsPassword(record)) removed.push_back(kObsPassword);
    if (before.twitch && !record.twitch) removed.push_back(kTwitchToken);
    if (before.twitch_bot && !record.twitch_bot) removed.push_back(kBotToken);
  }
  return removed;
}

void forgetRemoved(const std::vector<std::size_t>& removed, const Incoming& incoming) {
  for (std::size_t slot = 0; slot < kSecretCount; ++slot)
    if (incoming.emptied[slot] || std::find(removed.begin(), removed.end(), slot) != removed.end())
      secrets::forget(keyOf(kSecrets[slot]));
}

// Load (or start from the default record), change one member, save: all under the lock.
template <class Change>
core::Result<> updateSection(Change change, const PersistedSettings* incoming = nullptr) {
  auto path = get_settings_path();
  if (!path) return fail(path.error());
  core::Result<std::vector<std::size_t>> written;
  {
    std::lock_guard lk(SETTINGS_FILE_LOCK);
    // Only a file that does not parse gives way to the default record (and is set aside by the
    // write); one that could not be read now may be whole, and is not replaced.
    auto loaded = loadLocked(*path);
    if (!loaded && loaded.error().kind != core::ErrorKind::BadInput) return fail(loaded.error());
    std::optional<PersistedSettings> onDisk;
    if (loaded) onDisk = *loaded;
    PersistedSettings record = loaded ? std::move(*loaded) : PersistedSettings{};
    change(record);
    written = writeLocked(*path, std::move(record), onDisk);
  }
  if (!written) return fail(written.error());
  forgetRemoved(*written, incomingOf(incoming));
  return {};
}

// The record as the file holds it, secrets not filled in.
core::Result<PersistedSettings> loadUnfilled() {
  auto path = get_settings_path();
  if (!path) return fail(path.error());
  std::lock_guard lk(SETTINGS_FILE_LOCK);
  return loadLocked(*path);
}

core::Result<> saveWhole(const PersistedSettings& settings) {
  auto path = get_settings_path();
  if (!path) return fail(path.error());
  core::Result<std::vector<std::size_t>> written;
  {
    std::lock_guard lk(SETTINGS_FILE_LOCK);
    // What the file holds now decides which clear-text values stay and which sections went; a bad
    // file is set aside by the write below.
    auto current = loadLocked(*path, true);
    std::optional<PersistedSettings> onDisk;
    if (current) onDisk = std::move(*current);
    written = writeLocked(*path, settings, onDisk);
  }
  if (!written) return fail(written.error());
  forgetRemoved(*written, incomingOf(&settings));
  return {};
}

// The file as it stands, written again: the secrets that the store has taken meanwhile leave it.
// A file that is gone or does not load is left as it is.
core::Result<> rewriteAsItStands(const fs::path& path) {
  std::lock_guard lk(SETTINGS_FILE_LOCK);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {};
  auto loaded = loadLocked(path, true);
  if (!loaded) return fail(loaded.error());
  auto written = writeLocked(path, *loaded, std::optional<PersistedSettings>(*loaded));
  if (!written) return fail(written.error());
  return {};
}

// Saves from the event loop take their turns here, so they land in the order they were asked for.
core::AsyncMutex& saveTurns() {
  static core::AsyncMutex turns;
  return turns;
}

QCoro::Task<> writeAgainWithoutSecrets(fs::path path) {
  auto rewriting = core::offThreadInTurn(saveTurns(), [path] { return rewriteAsItStands(path); });
  if (auto done = co_await std::move(rewriting); !done)
    logger()->warn("Could not move the secrets out of the settings file: {}", done.error());
}

// Puts the stored values back where the file holds an empty text.
QCoro::Task<core::Result<PersistedSettings>> filled(core::Result<PersistedSettings> record,
                                                    std::vector<std::size_t> slots) {
  if (!record) co_return record;
  for (auto slot : slots) {
    auto* value = kSecrets[slot].in(*record);
    if (!value || !value->empty()) continue;
    auto recalling = secrets::recall(keyOf(kSecrets[slot]));
    if (auto stored = co_await std::move(recalling)) *value = std::move(*stored);
  }
  co_return record;
}

// A section change, off the event loop. `incoming` holds the secrets the change brings.
template <class Change>
QCoro::Task<core::Result<>> updateOffThread(Change change, std::optional<PersistedSettings> incoming = std::nullopt) {
  return core::offThreadInTurn(saveTurns(), [change = std::move(change), incoming = std::move(incoming)] {
    return updateSection(change, incoming ? &*incoming : nullptr);
  });
}

}  // namespace

std::string default_focus_mode_hotkey() { return "Command+Shift+T"; }

core::Result<fs::path> get_settings_path() {
  auto folder = core::folders::appSupport();
  if (folder.empty() || !folder.has_parent_path() || folder.parent_path().empty())
    return fail("Could not find data directory");
  // A folder whose metadata cannot be read counts as missing.
  std::error_code ec;
  if (!fs::exists(fs::status(folder, ec))) {
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) return fail(fmt::format("Failed to create settings directory: {}", made.message()));
  }
  return folder / kFileName;
}

std::vector<std::string> secretKeys() {
  std::vector<std::string> keys;
  for (const auto& slot : kSecrets) keys.push_back(keyOf(slot));
  return keys;
}

QCoro::Task<core::Result<PersistedSettings>> load_settings() {
  auto loading = core::offThread([] { return loadUnfilled(); });
  auto record = co_await std::move(loading);
  auto filling = filled(std::move(record), {kObsPassword, kTwitchToken, kBotToken});
  co_return co_await std::move(filling);
}

QCoro::Task<core::Result<>> save_settings(PersistedSettings settings) {
  return core::offThreadInTurn(saveTurns(), [settings = std::move(settings)] { return saveWhole(settings); });
}

QCoro::Task<core::Result<>> save_obs_settings(OBSSettings obs) {
  PersistedSettings incoming;
  incoming.obs = obs;
  return updateOffThread([obs](PersistedSettings& s) { s.obs = obs; }, std::move(incoming));
}
QCoro::Task<core::Result<>> clear_obs_settings() {
  return updateOffThread([](PersistedSettings& s) { s.obs.reset(); });
}
QCoro::Task<core::Result<>> save_twitch_settings(TwitchSettings twitch) {
  PersistedSettings incoming;
  incoming.twitch = twitch;
  return updateOffThread([twitch](PersistedSettings& s) { s.twitch = twitch; }, std::move(incoming));
}
QCoro::Task<core::Result<>> clear_twitch_settings() {
  return updateOffThread([](PersistedSettings& s) { s.twitch.reset(); });
}
QCoro::Task<core::Result<>> save_twitch_bot_settings(TwitchBotSettings bot) {
  PersistedSettings incoming;
  incoming.twitch_bot = bot;
  return updateOffThread([bot](PersistedSettings& s) { s.twitch_bot = bot; }, std::move(incoming));
}
QCoro::Task<core::Result<>> clear_twitch_bot_settings() {
  return updateOffThread([](PersistedSettings& s) { s.twitch_bot.reset(); });
}
QCoro::Task<core::Result<>> save_scene_switch_configs(std::vector<SceneSwitchConfigPersisted> configs) {
  return updateOffThread([configs = std::move(configs)](PersistedSettings& s) { s.scene_switch_configs = configs; });
}
QCoro::Task<core::Result<>> save_smart_home_configs(std::vector<SmartHomeConfigPersisted> configs) {
  return updateOffThread([configs = std::move(configs)](PersistedSettings& s) { s.smart_home_configs = configs; });
}
QCoro::Task<core::Result<>> save_scene_switch_chaos_mode(bool enabled) {
  return updateOffThread([enabled](PersistedSettings& s) { s.scene_switch_chaos_mode = enabled; });
}
QCoro::Task<core::Result<>> save_smart_home_chaos_mode(bool enabled) {
  return updateOffThread([enabled](PersistedSettings& s) { s.smart_home_chaos_mode = enabled; });
}
QCoro::Task<core::Result<>> save_focus_mode_hotkey(std::string hotkey) {
  return updateOffThread([hotkey = std::move(hotkey)](PersistedSettings& s) { s.focus_mode_hotkey = hotkey; });
}

QCoro::Task<std::optional<TwitchBotSettings>> get_twitch_bot_settings() {
  auto loading = core::offThread([] { return loadUnfilled(); });
  auto record = co_await std::move(loading);
  auto filling = filled(std::move(record), {kBotToken});
  auto done = co_await std::move(filling);
  if (!done) co_return std::nullopt;
  co_return done->twitch_bot;
}

// A file that does not parse holds no list; one that could not be read is this call's error, so
// that no caller saves a list of its own in place of the one still in the file.
core::Result<std::vector<SceneSwitchConfigPersisted>> load_scene_switch_configs() {
  auto record = loadUnfilled();
  if (!record && record.error().kind != core::ErrorKind::BadInput) return fail(record.error());
  if (!record) return std::vector<SceneSwitchConfigPersisted>{};
  return std::move(record->scene_switch_configs);
}

core::Result<std::vector<SmartHomeConfigPersisted>> load_smart_home_configs() {
  auto record = loadUnfilled();
  if (!record && record.error().kind != core::ErrorKind::BadInput) return fail(record.error());
  if (!record) return std::vector<SmartHomeConfigPersisted>{};
  return std::move(record->smart_home_configs);
}

core::Result<PersistedSettings> load_blanked() {
  auto record = loadUnfilled();
  if (!record) return record;
  for (const auto& slot : kSecrets)
    if (auto* value = slot.in(*record)) value->clear();
  return record;
}

}  // namespace settings
