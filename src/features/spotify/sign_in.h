#pragma once
// Signing in to Spotify with the authorization-code grant and PKCE (S256), as a public client
// with the client id of the streamer's own Spotify app. The page takes the pasted-URL road:
// get_spotify_auth_url, the browser, then spotify_exchange_code with the code and state of the
// address Spotify sent the browser to. The one-step road, spotify_connect, opens the browser
// itself and catches that address with a one-shot loopback listener; it needs a client id built
// into the program, and this build has only the placeholder.
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "peers/spotify/records.h"
#include "peers/spotify/state.h"
#include "core/result.h"

namespace spotify {

inline constexpr std::string_view kPlaceholderClientId = "YOUR_SPOTIFY_CLIENT_ID_HERE";
// Spotify refuses "localhost" as a loopback redirect host.
inline constexpr std::string_view kRedirectUri = "http://127.0.0.1:19847/callback";
inline constexpr std::uint16_t kCallbackPort = 19847;
inline constexpr std::chrono::seconds kCallbackWait{300};
inline constexpr std::string_view kScopes =
    "user-read-currently-playing user-read-playback-state user-modify-playback-state user-read-private";

// The client id this build carries (a build setting).
std::string builtInClientId();

// base64url without padding of the SHA-256 digest of the verifier.
std::string codeChallenge(std::string_view verifier);
// base64url without padding of `bytes` cryptographically random bytes.
std::string randomText(std::size_t bytes);
// The authorize address for these values.
std::string authorizeUrl(std::string_view clientId, std::string_view state, std::string_view challenge);

// ---- commands --------------------------------------------------------------------------------

// A new verifier and state, the client id stored; the authorize address. Without a client id, the
// built-in one.
QCoro::Task<core::Result<std::string>> get_spotify_auth_url(std::optional<std::string> clientId, SharedState& state);
// Checks the state against the latest authorize address, trades the code for tokens, stores them.
QCoro::Task<core::Result<SpotifyState>> spotify_exchange_code(std::string code, std::string state,
                                                              SharedState& spotify);
QCoro::Task<core::Result<SpotifyState>> spotify_connect(SharedState& state);
bool is_spotify_configured();

// The one-step road with a given client id, listener port and wait (tests use their own).
QCoro::Task<core::Result<SpotifyState>> connectWith(SharedState& state, std::string clientId, std::uint16_t port,
                                                    std::chrono::milliseconds wait);

}  // namespace spotify
