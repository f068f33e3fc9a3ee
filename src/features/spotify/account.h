#pragma once
// The page's view of the Spotify sign-in: whether one is held, the stored client id, and signing
// out. Each reads the credentials record (loaded off the event loop on first use).
#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "peers/spotify/credentials.h"
#include "peers/spotify/state.h"
#include "core/result.h"

namespace spotify {

// Forgets the tokens and the expiry, keeps the client id, saves.
QCoro::Task<core::Result<>> disconnect_spotify(SharedState& state);
// Whether an access token is held; nothing is sent.
QCoro::Task<bool> is_spotify_connected(SharedState& state);
// The stored client id; none when it is empty.
QCoro::Task<std::optional<std::string>> get_spotify_client_id(SharedState& state);

}  // namespace spotify
