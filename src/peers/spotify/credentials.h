#pragma once
// The streamer's Spotify sign-in: the client id of their own Spotify app and the tokens, kept in
// "spotify_credentials.json" in the home data folder and loaded on first use. The tokens live in
// the credential store: the file holds the empty text in their place once the store has taken
// them (until then the owner-only file keeps them), and neither logs nor error texts carry them.
//
// The file work runs off the event loop and the saves land in the order they were asked for, so
// every command here is asynchronous; the record itself is touched on the event loop only.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/spotify/records.h"
#include "peers/spotify/state.h"
#include "core/http.h"
#include "core/result.h"

namespace spotify {

inline constexpr std::string_view kCredentialsFile = "spotify_credentials.json";

// The store keys of the two tokens, read from the credential store at start-up.
std::vector<std::string> secretKeys();

// The record, loaded from the file on the first call (defaults, silently, when the file is
// missing or does not hold one).
QCoro::Task<SpotifyCredentials*> credentials(SharedState& state);

// Writes the record whole, owner-only, pretty-printed in key order; "Failed to serialize: {}" or
// "Failed to save: {}".
QCoro::Task<core::Result<>> save_credentials(SpotifyCredentials record);

// Now in whole seconds since the Unix epoch, on the clock in use.
std::int64_t nowSeconds();

// A POST of a form to the accounts service's token endpoint, sent at most once: a resent request
// would spend a code or a refresh token twice.
QCoro::Task<core::http::Reply> postToken(core::http::QueryItems form);

// A JSON reader's error on an answer that holds tokens, without the piece of it that it echoes.
std::string readerError(const core::Error& error);

// A usable access token: the stored one while it has more than 60 seconds left, else a new one
// from the token endpoint, stored and saved. One refresh runs at a time, and it waits at most one
// request time-out (on core::clock()) for Spotify: every caller that meets the expiring token while
// it runs gets its outcome, the new token or its error, when it ends. A refresh refused with
// "invalid_grant" means the sign-in is gone: the tokens and the expiry are forgotten and saved so,
// the client id kept. Any other failure keeps them.
QCoro::Task<core::Result<std::string>> refresh_token_if_needed(SharedState& state);

// Whether the refresh's error is Spotify not answering (no connection, no answer in time, a 5xx),
// which a later call may get past, rather than a refusal.
bool unanswered(const core::Error& error);

// Tells the pages `now` when it stands otherwise than what they were last told: connected or not,
// and whether Spotify left a kept sign-in unanswered.
void tellStanding(SharedState& state, const SpotifyState& now);

}  // namespace spotify
