/*
 * Keeps the streamer's voice commands in one JSON file. The two page commands pass entries through
 * as raw JSON, so fields unknown to VoiceCommand survive a listing and a save, while
 * load_voice_commands gives typed records. Listing and saving run off the event loop and share
 * voiceCommandTurns, so they take place one at a time in order. Objects have their keys sorted on
 * both paths, so the page sees the same key order the file has.
 */
#include "features/whisper/voice_commands.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "features/settings/app_support.h"
#include "core/async.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace whisper {
namespace {

using core::json::Json;
namespace fs = std::filesystem;

auto log() { return core::log("whisper"); }

core::Result<fs::path> commandsFile() {
  auto folder = settings::appSupportFolder();
  if (!folder) return core::fail(folder.error());
  return *folder / "voice_commands.json";
}

// The file's text; nullopt when there is none.
core::Result<std::optional<std::string>> storedText() {
  auto path = commandsFile();
  if (!path) return core::fail(path.error());
  auto text = core::files::readIfExists(*path);
  if (!text) return core::fail(fmt::format("Failed to read voice commands: {}", text.error().text));
  return *text;
}

// Shared by the raw and the typed reading, so both report a malformed file as BadInput with the
// same wording.
template <class T>
core::Result<T> parsed(const std::string& text) {
  auto value = core::json::readFile<T>(text);
  if (!value)
    return core::fail(core::ErrorKind::BadInput, fmt::format("Failed to parse voice commands: {}", value.error().text));
  return value;
}

// The value with the keys of every object in it in byte order, as the file keeps them.
Json withSortedKeys(const Json& value) {
  // Arrays keep their order, since only object keys are sorted, but objects inside them are still
  // visited. For example [{"b":1,"a":2}] becomes [{"a":2,"b":1}].
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(withSortedKeys(item));
    return out;
  }
  if (!value.is_object()) return value;
  // std::string orders its bytes as unsigned chars, which is byte order.
  std::vector<std::string> keys;
  for (const auto& [key, item] : value.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const auto& key : keys) out[key] = withSortedKeys(value.at(key));
  return out;
}

core::Result<std::vector<Json>> listStored() {
  auto text = storedText();
  if (!text) return core::fail(text.error());
  // No file means no commands yet, which is an empty list and not an error.
  if (!*text) return std::vector<Json>{};
  auto list = parsed<std::vector<Json>>(**text);
  if (!list) return core::fail(list.error());
  for (auto& item : *list) item = withSortedKeys(item);
  return list;
}

core::Result<> store(const std::vector<Json>& commands) {
  auto path = commandsFile();
  if (!path) return core::fail(path.error());
  std::error_code ec;
  // commandsFile only builds the path, so the folder is created here; one that already exists is
  // no error.
  fs::create_directories(path->parent_path(), ec);
  if (ec) return core::fail(fmt::format("Failed to create directory: {}", ec.message()));
  const auto text = core::json::dumpPretty(withSortedKeys(core::json::write(commands)));
  // A file that is no JSON array is set aside before the new list takes its place.
  if (auto written = core::files::writeWhole(*path, text, {.check = core::files::holds<std::vector<Json>>()}); !written)
    return core::fail(fmt::format("Failed to write voice commands: {}", written.error().text));
  // Dumping the path as JSON puts it in quotes and escapes special characters in the log.
  log()->info("[Whisper] Saved {} voice commands to {}", commands.size(), core::json::dump(Json(path->string())));
  return {};
}

}  // namespace

// Reads directly on the calling thread and takes no turn in voiceCommandTurns, unlike the two
// commands below.
core::Result<std::vector<VoiceCommand>> load_voice_commands() {
  auto text = storedText();
  if (!text) return core::fail(text.error());
  if (!*text) {
    log()->info("[Whisper] No voice commands file found");
    return std::vector<VoiceCommand>{};
  }
  return parsed<std::vector<VoiceCommand>>(**text);
}

QCoro::Task<core::Result<std::vector<Json>>> get_whisper_voice_commands(State& state) {
  auto listing = core::offThreadInTurn(state.voiceCommandTurns, [] { return listStored(); });
  co_return co_await std::move(listing);
}

QCoro::Task<core::Result<>> save_whisper_voice_commands(State& state, std::vector<Json> commands) {
  // The list is moved into the task, which then owns what it writes on the other thread.
  auto saving =
      core::offThreadInTurn(state.voiceCommandTurns, [commands = std::move(commands)] { return store(commands); });
  co_return co_await std::move(saving);
}

}  // namespace whisper
