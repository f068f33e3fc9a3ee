/*
 * Answers from the shared credentials record, which credentials(state) hands out as a pointer, so
 * what disconnect_spotify clears is gone for the other two calls as well.
 */
#include "features/spotify/account.h"

#include "core/logging.h"

namespace spotify {

QCoro::Task<core::Result<>> disconnect_spotify(SharedState& state) {
  auto pendingCredentials2 = credentials(state);
  auto* record = co_await std::move(pendingCredentials2);
  // Cleared in memory before the save: if the save fails, the tokens are gone from the record all
  // the same, and no new state is published.
  record->accessToken.reset();
  record->refreshToken.reset();
  record->expiresAt.reset();
  auto pendingSaved2 = save_credentials(*record);
  auto saved = co_await std::move(pendingSaved2);
  if (!saved) co_return saved;
  state.status.publishRecord(SpotifyState{});
  core::log("spotify")->info("[Spotify] Disconnected");
  co_return core::Result<>{};
}

QCoro::Task<bool> is_spotify_connected(SharedState& state) {
  auto pendingCredentials3 = credentials(state);
  auto* record = co_await std::move(pendingCredentials3);
  // Only presence counts: the expiry is not looked at, so an expired token still reads as
  // connected.
  co_return record->accessToken.has_value();
}

QCoro::Task<std::optional<std::string>> get_spotify_client_id(SharedState& state) {
  auto pendingCredentials4 = credentials(state);
  auto* record = co_await std::move(pendingCredentials4);
  if (record->clientId.empty()) co_return std::nullopt;
  co_return record->clientId;
}

}  // namespace spotify
