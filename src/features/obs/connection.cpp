/*
 * Opens and closes the OBS connection for the page and keeps the saved connection in step with it.
 * Connecting stores the settings and then hands them to the link with a callback for its events;
 * disconnecting empties the shared session's slot, resets the status flags and then erases what
 * was saved.
 */
#include "features/obs/connection.h"

#include <utility>

#include "peers/obs/link.h"
#include "peers/settings.h"
#include "core/logging.h"

namespace obs {

namespace {

auto log() { return core::log("obs"); }

}  // namespace

QCoro::Task<core::Result<bool>> connect_obs(OBSConnectionConfig config, SharedState& state, app::Handle& handle) {
  log()->info("Connecting to OBS at ws://{}:{}", config.host, config.port);
  // Saved before the attempt: after a failed one the file holds what was tried.
  auto saving = storage::ObsConfigData{config.host, config.port, config.password}.save();
  // A failed save is only logged, and the connection attempt goes ahead.
  if (auto saved = co_await std::move(saving); !saved) log()->warn("Failed to save OBS config: {}", saved.error());

  // The callback holds its own copy of the events pointer, not the handle, and drops events when
  // that pointer is null.
  EventSink emit = [events = handle.events](std::string name, Json payload) {
    if (events) events->emit(std::move(name), std::move(payload));
  };
  auto connecting = establish(std::move(config), state, std::move(emit), std::nullopt);
  if (auto made = co_await std::move(connecting); !made) co_return core::fail(std::move(made.error()));
  co_return true;
}

QCoro::Task<core::Result<bool>> disconnect_obs(SharedState& state) {
  // Declared outside the block so that the connection is let go only after the slot's lock has
  // been released.
  std::shared_ptr<Connection> connection;
  {
    auto locking = state.session->connection.lock();
    auto slot = co_await std::move(locking);
    ++state.session->healing;  // no reconnection after this
    connection = std::move(*slot);
    slot->reset();
  }
  connection.reset();

  state.with([](State& obs) {
    obs.connected = false;
    obs.streaming = false;
    obs.recording = false;
  });
  // The saved connection goes with the disconnect, password included.
  auto pendingClearObsSettings = settings::clear_obs_settings();
  // The result is dropped on purpose: the disconnect carries on and answers true either way.
  static_cast<void>(co_await std::move(pendingClearObsSettings));
  auto pendingRemoveObsConfig = storage::remove_obs_config();
  co_await std::move(pendingRemoveObsConfig);
  log()->info("OBS disconnected");
  co_return true;
}

QCoro::Task<storage::ObsConfigData> get_saved_obs_config() { return storage::ObsConfigData::load(); }

}  // namespace obs
