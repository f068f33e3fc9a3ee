#pragma once
// The Spotify module's state record. Touched only by the commands on the main thread's event
// loop, so it needs no lock; any member may change across a co_await, so every test of it is
// made again after one.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/spotify/records.h"
#include "shell/status_feed.h"
#include "core/async.h"
#include "core/lifetime.h"

namespace spotify {

using TokenOutcome = core::Result<std::string>;

// The callers waiting for the refresh under way.
struct RefreshFlight {
  std::vector<std::shared_ptr<core::OneShot<TokenOutcome>::Sender>> waiting;
};

// The verifier and state of the latest authorize URL, until a code exchange spends them.
struct PkceState {
  std::string verifier;
  std::string state;
};

struct SharedState {
  // Loaded from the file on first use (see credentials.h); nullopt before.
  std::optional<SpotifyCredentials> SPOTIFY_CREDENTIALS;
  core::AsyncMutex loading;
  // The token refresh under way, if any. One runs at a time: callers that meet an expiring token
  // while it runs wait for its outcome, the new token or its error (a rotated refresh token would
  // fail every request after the first, and a hanging one would make each waiter hang in turn).
  std::shared_ptr<RefreshFlight> refreshing;
  std::optional<PkceState> PKCE_STATE;
  std::atomic<bool> CALLBACK_SERVER_RUNNING = false;

  // Tells the pages when the account is signed in or out, with the record get_spotify_state
  // answers at that moment.
  shell::StatusFeed status{"spotify-status-changed"};
  // The sign-in's callback server keeps the record through this.
  core::Lifetime lifetime;
};

}  // namespace spotify
