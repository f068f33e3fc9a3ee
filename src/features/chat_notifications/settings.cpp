/*
 * Keeps the notification settings in memory in step with their JSON file and switches
 * notifications on and off. Loads and saves wait for a turn on settings_file_turns and do the disk
 * work off the calling thread, so a toggle and a save cannot mix their steps. The toggle opens or
 * closes the window after its turn has been given back.
 */
#include "features/chat_notifications/settings.h"

#include <fmt/format.h>

#include "features/chat_notifications/window.h"
#include "peers/storage.h"
#include "core/logging.h"
#include "core/off_thread.h"

namespace chat_notifications {
namespace {

constexpr std::string_view kFile = "chat_notification_settings.json";

auto logger() { return core::log("chat_notifications"); }

void take(SharedState& state, const ChatNotificationSettings& settings) {
  *state.NOTIFICATION_SETTINGS.lock() = settings;
  state.NOTIFICATIONS_ENABLED.store(settings.enabled);
  // Goes last: ensure_settings_loaded tests this flag without a turn, so the values must be in
  // place before it turns true.
  state.SETTINGS_LOADED.store(true);
}

// With the file's turn held.
QCoro::Task<> loadInTurn(SharedState& state) {
  // Tested again inside the turn, because a call ahead in the queue may have loaded the file while
  // this one waited.
  if (state.SETTINGS_LOADED.load()) co_return;
  auto read = core::offThread(
      [] { return storage::read_data_file<ChatNotificationSettings>(kFile).value_or(ChatNotificationSettings{}); });
  auto settings = co_await std::move(read);
  take(state, settings);
}

// With the file's turn held.
QCoro::Task<core::Result<>> saveInTurn(ChatNotificationSettings settings) {
  auto write = core::offThread([settings] { return storage::write_data_file(kFile, settings); });
  co_return co_await std::move(write);
}

}  // namespace

QCoro::Task<> ensure_settings_loaded(SharedState& state) {
  if (state.SETTINGS_LOADED.load()) co_return;
  auto pendingTurn = state.settings_file_turns.lock();
  auto turn = co_await std::move(pendingTurn);
  auto pendingLoadInTurn = loadInTurn(state);
  co_await std::move(pendingLoadInTurn);
}

QCoro::Task<core::Result<>> toggle_chat_notifications(bool enabled, SharedState& state, app::Handle& handle) {
  logger()->info("💬 [Notifications] Toggle: {}", enabled);
  {
    auto pendingTurn2 = state.settings_file_turns.lock();
    auto turn = co_await std::move(pendingTurn2);
    // The file's other settings are written back as they are, not as the defaults.
    auto pendingLoadInTurn2 = loadInTurn(state);
    co_await std::move(pendingLoadInTurn2);
    // Set ahead of the write, so new lines follow the switch even while the disk is slow or when
    // the write fails.
    state.NOTIFICATIONS_ENABLED.store(enabled);
    auto settings = state.NOTIFICATION_SETTINGS.with([enabled](ChatNotificationSettings& s) {
      s.enabled = enabled;
      return s;
    });
    auto save = saveInTurn(settings);
    if (auto written = co_await std::move(save); !written)
      logger()->warn("💬 [Notifications] Failed to save notification settings: {}", written.error());
  }
  // The turn ended with the block above, so window work holds up no settings call. When the window
  // cannot be opened the error is answered, though the choice is already on.
  if (enabled) {
    *state.NOTIFICATION_APP_HANDLE.lock() = handle;
    if (auto shown = show_notification_window(state, handle); !shown) co_return shown;
  } else {
    hide_notification_window(state, handle);
    state.NOTIFICATION_QUEUE.lock()->clear();
  }
  co_return core::Result<>{};
}

QCoro::Task<ChatNotificationSettings> get_chat_notification_settings(SharedState& state) {
  auto pendingEnsureSettingsLoaded = ensure_settings_loaded(state);
  co_await std::move(pendingEnsureSettingsLoaded);
  co_return state.NOTIFICATION_SETTINGS.snapshot();
}

QCoro::Task<core::Result<>> save_chat_notification_settings(ChatNotificationSettings settings, SharedState& state) {
  // No load comes first, unlike in the toggle: the page sends the full settings, so nothing from
  // the file has to be carried over.
  auto pendingTurn3 = state.settings_file_turns.lock();
  auto turn = co_await std::move(pendingTurn3);
  auto save = saveInTurn(settings);
  auto written = co_await std::move(save);
  // The page's values hold from now on; the file is not read over them later in this run.
  take(state, settings);
  if (!written) co_return core::fail(fmt::format("Failed to save notification settings: {}", written.error()));
  co_return core::Result<>{};
}

}  // namespace chat_notifications
