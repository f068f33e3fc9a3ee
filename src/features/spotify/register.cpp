// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/spotify/account.h"
#include "features/spotify/playback.h"
#include "features/spotify/sign_in.h"

namespace spotify {

void registerCommands(commands::Registry& r) {
  // Spotify: the sign-in and its tokens (their file read and written off the event loop), and
  // playback through the Web API
  r.async<&spotify::get_spotify_auth_url>("get_spotify_auth_url", {"clientId"});
  r.async<&spotify::spotify_exchange_code>("spotify_exchange_code", {"code", "state"});
  r.async<&spotify::spotify_connect>("spotify_connect", {});
  r.sync<&spotify::is_spotify_configured>("is_spotify_configured", {});
  r.async<&spotify::disconnect_spotify>("disconnect_spotify", {});
  r.async<&spotify::is_spotify_connected>("is_spotify_connected", {});
  r.async<&spotify::get_spotify_client_id>("get_spotify_client_id", {});
  r.async<&spotify::get_spotify_state>("get_spotify_state", {});
  r.async<&spotify::get_spotify_now_playing>("get_spotify_now_playing", {});
  r.async<&spotify::get_spotify_queue>("get_spotify_queue", {});
  r.async<&spotify::spotify_play>("spotify_play", {});
  r.async<&spotify::spotify_pause>("spotify_pause", {});
  r.async<&spotify::spotify_next>("spotify_next", {});
  r.async<&spotify::spotify_previous>("spotify_previous", {});
}

}  // namespace spotify
