/*
 * Signs in with PKCE in two steps: get_spotify_auth_url makes a verifier and state, keeps them in
 * PKCE_STATE and returns the address, and spotify_exchange_code later checks the returned state
 * and trades the code and verifier for tokens. The first must run before the second, and a newer
 * address replaces the pair held for the older one. connectWith chains both: it starts a loopback
 * listener, opens the browser and waits for a callback, a listener error or the time-out.
 * CALLBACK_SERVER_RUNNING keeps a second such flow from starting meanwhile.
 */
#include "features/spotify/sign_in.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <vector>

#include <fmt/format.h>

#include "peers/spotify/callback.h"
#include "peers/spotify/credentials.h"
#include "features/spotify/playback.h"
#include "core/clock.h"
#include "core/endpoint.h"
#include "core/http.h"
#include "core/logging.h"
#include "platform/opener.h"

namespace spotify {
namespace {

using core::fail;

auto logger() { return core::log("spotify"); }

constexpr std::string_view kNotConfigured = "Spotify Client ID not configured. Please set up your Spotify app.";

std::string base64url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// The placeholder counts as no client id at all, so a build without a real one is refused here
// before any address is made.
bool usable(std::string_view clientId) { return !clientId.empty() && clientId != kPlaceholderClientId; }

}  // namespace

std::string builtInClientId() { return CORVULINE_SPOTIFY_CLIENT_ID; }

std::string codeChallenge(std::string_view verifier) {
  // The hash covers the verifier's text as it is later sent, not the random bytes behind it. The
  // 32-byte digest becomes 43 characters.
  return base64url(QCryptographicHash::hash(QByteArray(verifier.data(), static_cast<qsizetype>(verifier.size())),
                                            QCryptographicHash::Sha256));
}

std::string randomText(std::size_t bytes) {
  // Rounds up to whole 32-bit words, because the generator fills words: 64 bytes take 16 words,
  // and 5 bytes would take 2, of which the first 5 bytes are used.
  std::vector<quint32> words((bytes + 3) / 4);
  QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
  return base64url(QByteArray(reinterpret_cast<const char*>(words.data()), static_cast<qsizetype>(bytes)));
}

std::string authorizeUrl(std::string_view clientId, std::string_view state, std::string_view challenge) {
  using core::http::percentEncode;
  // The scopes contain spaces and the redirect address contains ':' and '/', so the values are
  // encoded before they go into the query.
  return fmt::format(
      "{}/authorize?client_id={}&response_type=code&redirect_uri={}&scope={}&state={}&code_challenge_method=S256"
      "&code_challenge={}",
      core::endpoint("SPOTIFY_ACCOUNTS"), percentEncode(clientId), percentEncode(kRedirectUri), percentEncode(kScopes),
      percentEncode(state), percentEncode(challenge));
}

QCoro::Task<core::Result<std::string>> get_spotify_auth_url(std::optional<std::string> clientId, SharedState& state) {
  // The built-in id stands in only for an absent one. An empty string stays empty and is refused
  // on the next line.
  const std::string id = clientId.value_or(builtInClientId());
  if (!usable(id)) co_return fail(core::ErrorKind::BadInput, std::string(kNotConfigured));
  // 64 bytes give a verifier of 86 characters, inside the 43 to 128 that PKCE allows; 16 bytes
  // give a state of 22.
  PkceState pkce{randomText(64), randomText(16)};
  const auto url = authorizeUrl(id, pkce.state, codeChallenge(pkce.verifier));
  // Must come after the address is built, since the move empties pkce. From here an address handed
  // out earlier fails the state check.
  state.PKCE_STATE = std::move(pkce);

  auto pendingCredentials = credentials(state);
  auto* record = co_await std::move(pendingCredentials);
  // The exchange reads the client id back from this record, so the code is redeemed under the id
  // it was issued to.
  record->clientId = id;
  auto pendingSaved = save_credentials(*record);
  auto saved = co_await std::move(pendingSaved);
  if (!saved) co_return fail(saved.error());
  logger()->info("[Spotify] Generated auth URL");
  co_return url;
}

QCoro::Task<core::Result<SpotifyState>> spotify_exchange_code(std::string code, std::string state,
                                                              SharedState& spotify) {
  // PKCE_STATE is empty when no address was made or its code is already spent. A mismatch leaves
  // the pair in place, so the right answer can still follow.
  if (!spotify.PKCE_STATE || state.empty() || state != spotify.PKCE_STATE->state)
    co_return fail(core::ErrorKind::BadInput, "Invalid state parameter");
  // Copied before the first co_await, because a new address may replace PKCE_STATE while this
  // coroutine is suspended.
  const std::string verifier = spotify.PKCE_STATE->verifier;
  auto pendingCredentials2 = credentials(spotify);
  auto* record = co_await std::move(pendingCredentials2);
  const std::string clientId = record->clientId;

  // redirect_uri has to equal the one in the authorize address. The verifier takes the place of a
  // client secret, which a public client does not have.
  auto posting = postToken({{"grant_type", "authorization_code"},
                            {"code", code},
                            {"redirect_uri", kRedirectUri},
                            {"client_id", clientId},
                            {"code_verifier", verifier}});
  auto reply = co_await std::move(posting);
  if (!reply.sent) co_return fail(core::ErrorKind::Transport, fmt::format("Token request failed: {}", reply.cause));
  if (!reply.success())
    co_return fail(core::ErrorKind::Refused, fmt::format("Token exchange failed: {}", reply.readableBody()),
                   reply.status);
  auto tokens = core::json::readText<TokenResponse>(reply.body);
  if (!tokens)
    co_return fail(core::ErrorKind::BadInput,
                   fmt::format("Failed to parse token response: {}", readerError(tokens.error())));

  // The code is spent: its state no longer opens an exchange (unless a newer address replaced it).
  if (spotify.PKCE_STATE && spotify.PKCE_STATE->state == state) spotify.PKCE_STATE.reset();
  record->accessToken = tokens->access_token;
  record->refreshToken = tokens->refresh_token;
  // Turns a lifetime into a point in time: 3600 seconds received at 1000000 is stored as 1004600 -
  // 1000, that is 1003600.
  record->expiresAt = nowSeconds() + tokens->expires_in;
  auto pendingSaved2 = save_credentials(*record);
  auto saved = co_await std::move(pendingSaved2);
  if (!saved) co_return fail(saved.error());
  logger()->info("[Spotify] Successfully exchanged code for tokens");
  auto reading = get_spotify_state(spotify);
  auto now = co_await std::move(reading);
  spotify.status.publishRecord(now);
  co_return now;
}

bool is_spotify_configured() { return usable(builtInClientId()); }

QCoro::Task<core::Result<SpotifyState>> spotify_connect(SharedState& state) {
  return connectWith(state, builtInClientId(), kCallbackPort, kCallbackWait);
}

QCoro::Task<core::Result<SpotifyState>> connectWith(SharedState& state, std::string clientId, std::uint16_t port,
                                                    std::chrono::milliseconds wait) {
  // Checked before get_spotify_auth_url, which would replace the PKCE_STATE that the running
  // sign-in still needs.
  if (state.CALLBACK_SERVER_RUNNING) co_return fail("OAuth flow already in progress");
  auto making = get_spotify_auth_url(std::move(clientId), state);
  auto url = co_await std::move(making);
  if (!url) co_return fail(url.error());
  // Checked again because another sign-in may have started its listener during the await. Nothing
  // suspends between this check and setting the flag.
  if (state.CALLBACK_SERVER_RUNNING) co_return fail("OAuth flow already in progress");

  auto [sender, answer] = CallbackChannel::make();
  auto slot = std::make_shared<CallbackSlot>();
  slot->sender = sender;
  state.CALLBACK_SERVER_RUNNING = true;
  // The lambda takes parameters instead of captures: they are copied into the coroutine frame,
  // while captures would die with the temporary lambda at the first suspension.
  core::spawn(
      [](core::Kept<SharedState> kept, std::uint16_t port, std::shared_ptr<CallbackSlot> slot) -> QCoro::Task<> {
        auto pendingEnded = run_callback_server(port, slot);
        auto ended = co_await std::move(pendingEnded);
        if (!ended) {
          logger()->error("[Spotify] Callback server error: {}", ended.error());
          // The sign-in learns of it at once rather than at the end of its wait.
          if (auto waiting = std::exchange(slot->sender, nullptr)) waiting->send(CallbackOutcome(fail(ended.error())));
        }
        if (kept) kept->CALLBACK_SERVER_RUNNING = false;
      }(core::keep(state), port, slot),
      "Spotify callback server");

  // The listener is spawned before the browser opens, so that the redirect finds it.
  if (auto opened = platform::openUrl(*url); !opened) {
    slot->stop();
    state.CALLBACK_SERVER_RUNNING = false;
    co_return fail(fmt::format("Failed to open browser: {}", opened.error()));
  }
  logger()->info("[Spotify] Opened browser for authorization, waiting for callback...");
  // Held weakly, so a time-out that fires after the sender is gone does nothing.
  std::weak_ptr<CallbackChannel::Sender> timer = sender;
  core::Lifetime waiting;  // the time-out is called off once the wait ends
  core::clock().runLater(
      wait,
      [timer] {
        if (auto s = timer.lock()) s->send(std::nullopt);
      },
      "Spotify sign-in time-out", waiting.view());
  // Drops this function's own reference; otherwise it would keep the sender alive for as long as
  // the wait below lasts.
  sender.reset();

  auto got = co_await answer;
  waiting.end();
  // The answer has three layers: no value at all means cancelled, an inner nullopt is the
  // time-out's message, and anything else is the listener's outcome, either an error or a code
  // with its state.
  if (!got) co_return fail("OAuth callback was cancelled");
  if (!*got) {
    slot->stop();
    state.CALLBACK_SERVER_RUNNING = false;
    co_return fail(core::ErrorKind::TimedOut, "OAuth timed out - please try again");
  }
  auto& outcome = **got;
  if (!outcome) co_return fail(outcome.error());
  auto pendingSpotifyExchangeCode = spotify_exchange_code(outcome->code, outcome->state, state);
  co_return co_await std::move(pendingSpotifyExchangeCode);
}

}  // namespace spotify
