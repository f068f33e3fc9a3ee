/*
 * Loads and saves the YouTube settings record off the event loop. The page's commands are thin
 * wrappers over the load and save pair, and a save that succeeds goes on to publish the chat
 * status with the new video.
 */
#include "features/youtube_chat/settings.h"

#include <fmt/format.h>

#include "peers/storage.h"
#include "features/youtube_chat/live.h"
#include "core/files.h"
#include "core/off_thread.h"
#include "platform/secrets.h"

namespace youtube_chat {
namespace {

// Saves land in the order they were asked for.
core::AsyncMutex& fileTurns() {
  // Built on first use and shared by every save, so two quick saves cannot overtake each other.
  static core::AsyncMutex turns;
  return turns;
}

// A damaged file is set aside with the reader's reason, which must not echo a piece of the key.
core::Result<> holdsSettings(std::string_view bytes) {
  if (auto record = core::json::readText<youtube::YouTubeSettings>(bytes); !record)
    return core::fail(core::ErrorKind::BadInput, secrets::withoutEcho(record.error().text));
  return {};
}

}  // namespace

QCoro::Task<youtube::YouTubeSettings> load_youtube_settings() {
  return core::offThread([] {
    return storage::read_data_file<youtube::YouTubeSettings>(kSettingsFile).value_or(youtube::YouTubeSettings{});
  });
}

QCoro::Task<core::Result<>> save_youtube_settings(youtube::YouTubeSettings settings) {
  // The lambda owns the settings, since the work may run after this function has returned.
  return core::offThreadInTurn(fileTurns(), [settings = std::move(settings)] {
    const auto text = core::json::dumpPretty(core::json::write(settings));
    return storage::write_data_text(kSettingsFile, text, {.check = holdsSettings, .ownerOnly = true});
  });
}

QCoro::Task<youtube::YouTubeSettings> get_youtube_settings() { return load_youtube_settings(); }

QCoro::Task<core::Result<>> save_youtube_settings_cmd(youtube::YouTubeSettings settings, SharedState& youtube) {
  // Copied first: the next line moves the settings away, and the publish needs the identifier.
  const std::string videoId = settings.video_id;
  auto saving = save_youtube_settings(std::move(settings));
  auto saved = co_await std::move(saving);
  // A failed save publishes nothing, so the pages keep the status they have.
  if (!saved) co_return core::fail(fmt::format("Failed to save YouTube settings: {}", saved.error()));
  publish_youtube_status(youtube, videoId);
  co_return core::Result<>{};
}

}  // namespace youtube_chat
