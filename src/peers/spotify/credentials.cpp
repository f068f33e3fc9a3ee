#include "peers/spotify/credentials.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "peers/storage.h"
#include "core/clock.h"
#include "core/deadline.h"
#include "core/endpoint.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "core/wall_clock.h"
#include "platform/secrets.h"

namespace spotify {
namespace {

namespace fs = std::filesystem;
using core::fail;

auto logger() { return core::log("spotify"); }

struct TokenSlot {
  std::string_view field;
  std::optional<std::string> SpotifyCredentials::*member;
};
constexpr TokenSlot kAccess{"accessToken", &SpotifyCredentials::accessToken};
constexpr TokenSlot kRefresh{"refreshToken", &SpotifyCredentials::refreshToken};
constexpr TokenSlot kTokens[] = {kAccess, kRefresh};

std::string keyOf(const TokenSlot& slot) { return secrets::fieldKey(kCredentialsFile, slot.field); }

// Saves of the file, and its rewrites once the store has taken a token, take their turns here.
core::AsyncMutex& fileTurns() {
  static core::AsyncMutex turns;
  return turns;
}

// The file's record; the reason, without the reader's echo of the text, when it does not hold one.
core::Result<SpotifyCredentials> parseCredentials(std::string_view bytes) {
  auto record = core::json::readText<SpotifyCredentials>(bytes);
  if (!record) return fail(core::ErrorKind::BadInput, secrets::withoutEcho(record.error().text));
  return record;
}

const core::files::Options kFile{
    .check = [](std::string_view bytes) -> core::Result<> {
      if (auto record = parseCredentials(bytes); !record) return fail(record.error());
      return {};
    },
    // Owner-only: it holds the tokens the credential store has not taken (or there is none).
    .ownerOnly = true,
};

std::optional<SpotifyCredentials> readCredentials(const fs::path& path) {
  auto bytes = core::files::readIfExists(path);
  if (!bytes || !*bytes) return std::nullopt;
  auto record = parseCredentials(**bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

QCoro::Task<> writeAgainWithoutTokens(fs::path path);

// Runs off the event loop, in turn. A token the store does not hold yet stays in the file until it
// has; the file is then written again without it.
core::Result<> writeCredentials(const fs::path& path, SpotifyCredentials record) {
  for (const auto& slot : kTokens) {
    auto& value = record.*slot.member;
    if (!value) secrets::forget(keyOf(slot));
    else if (!value->empty())
      *value = secrets::textForFile(keyOf(slot), *value, [path] { return writeAgainWithoutTokens(path); });
  }
  std::string text;
  try {
    text = core::json::dumpPretty(core::json::write(record));
  } catch (const std::exception& e) {
    return fail(fmt::format("Failed to serialize: {}", e.what()));
  }
  if (auto written = core::files::writeWhole(path, text, kFile); !written)
    return fail(fmt::format("Failed to save: {}", written.error()));
  logger()->info("[Spotify] Saved credentials to disk");
  return {};
}

QCoro::Task<> writeAgainWithoutTokens(fs::path path) {
  auto rewriting = core::offThreadInTurn(fileTurns(), [path]() -> core::Result<> {
    // Written again only while it still holds a token in the clear.
    auto record = readCredentials(path);
    if (!record) return {};
    const bool clear = std::ranges::any_of(kTokens, [&](const TokenSlot& slot) {
      const auto& value = (*record).*slot.member;
      return value && !value->empty();
    });
    if (!clear) return {};
    return writeCredentials(path, std::move(*record));
  });
  if (auto done = co_await std::move(rewriting); !done)
    logger()->warn("Could not move the Spotify tokens out of {}: {}", kCredentialsFile, done.error());
}

// The token's value: the record's own, or the credential store's where the record holds the empty
// text for it. The recalled value is kept in the record while it still stands there.
QCoro::Task<core::Result<std::string>> valueOf(SpotifyCredentials& record, const TokenSlot& slot) {
  const auto& held = record.*slot.member;
  if (!held) co_return fail(core::ErrorKind::NotConnected, "Not connected to Spotify");
  if (!held->empty()) co_return *held;
  auto recalling = secrets::recall(keyOf(slot));
  auto stored = co_await std::move(recalling);
  if (!stored || stored->empty())
    co_return fail(core::ErrorKind::NotConnected, "Could not read the Spotify sign-in from the credential store");
  if (auto& now = record.*slot.member; now && now->empty()) now = *stored;
  co_return *stored;
}

}  // namespace

std::vector<std::string> secretKeys() { return {keyOf(kAccess), keyOf(kRefresh)}; }

QCoro::Task<SpotifyCredentials*> credentials(SharedState& state) {
  if (!state.SPOTIFY_CREDENTIALS) {
    auto pendingTurn = state.loading.lock();
    auto turn = co_await std::move(pendingTurn);
    if (!state.SPOTIFY_CREDENTIALS) {
      auto reading = core::offThread([] { return readCredentials(storage::get_data_dir() / kCredentialsFile); });
      auto record = co_await std::move(reading);
      if (record) logger()->info("[Spotify] Loaded credentials from disk");
      state.SPOTIFY_CREDENTIALS = record.value_or(SpotifyCredentials{});
    }
  }
  co_return &*state.SPOTIFY_CREDENTIALS;
}

QCoro::Task<core::Result<>> save_credentials(SpotifyCredentials record) {
  return core::offThreadInTurn(fileTurns(), [record = std::move(record)]() -> core::Result<> {
    auto folder = storage::ensure_data_dir();
    if (!folder) return fail(fmt::format("Failed to save: {}", folder.error()));
    return writeCredentials(*folder / kCredentialsFile, record);
  });
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(core::wallNow().time_since_epoch()).count();
}

QCoro::Task<core::http::Reply> postToken(core::http::QueryItems form) {
  core::http::Request request;
  request.method = "POST";
  request.url = core::endpoint("SPOTIFY_ACCOUNTS") + "/api/token";
  request.body = core::http::query(form);
  request.contentType = "application/x-www-form-urlencoded";
  request.peer = "Spotify";
  request.atMostOnce = true;
  return core::http::send(std::move(request));
}

std::string readerError(const core::Error& error) { return secrets::withoutEcho(error.text); }

namespace {

// How long a refresh waits for Spotify's answer, on the clock in use (the HTTP client's limit on
// silence is the same): every caller waiting for it has its outcome within this.
const std::chrono::milliseconds kRefreshLimit = core::http::Request{}.timeout;

// Whether a refused refresh says the sign-in itself is gone: the refresh token was revoked,
// expired or already spent. Any other refusal (a wrong client id, say) leaves the sign-in be.
bool signInGone(const core::http::Reply& reply) {
  if (reply.status != 400) return false;
  auto body = core::json::parse(reply.readableBody());
  if (!body || !body->is_object()) return false;
  const auto error = body->find("error");
  return error != body->end() && error->is_string() && error->get_ref<const std::string&>() == "invalid_grant";
}

// One request to the token endpoint with the stored refresh token; the new token stored and saved.
QCoro::Task<TokenOutcome> refreshNow(SpotifyCredentials* record) {
  auto pendingRefreshToken = valueOf(*record, kRefresh);
  auto refreshToken = co_await std::move(pendingRefreshToken);
  if (!refreshToken) co_return fail(refreshToken.error());
  const std::string clientId = record->clientId;
  logger()->info("[Spotify] Refreshing access token");
  auto posting = core::withDeadline(
      postToken({{"grant_type", "refresh_token"}, {"refresh_token", *refreshToken}, {"client_id", clientId}}),
      kRefreshLimit);
  auto answered = co_await std::move(posting);
  if (!answered) co_return fail(core::ErrorKind::TimedOut, "Token refresh failed: no answer in time");
  const auto& reply = *answered;
  if (!reply.sent)
    co_return fail(reply.timedOut ? core::ErrorKind::TimedOut : core::ErrorKind::Transport,
                   fmt::format("Token refresh failed: {}", reply.cause));
  if (!reply.success()) {
    // A disconnect or a new sign-in meanwhile is not what Spotify refused.
    if (signInGone(reply) && record->refreshToken == *refreshToken) {
      logger()->warn("[Spotify] Spotify no longer accepts the sign-in; its tokens are forgotten");
      record->accessToken.reset();
      record->refreshToken.reset();
      record->expiresAt.reset();
      auto pendingSaved = save_credentials(*record);
      if (auto saved = co_await std::move(pendingSaved); !saved)
        logger()->warn("[Spotify] Could not save the signed-out state: {}", saved.error());
    }
    co_return fail(core::ErrorKind::Refused, "Token refresh failed", reply.status);
  }
  auto answer = core::json::readText<RefreshResponse>(reply.body);
  if (!answer)
    co_return fail(core::ErrorKind::BadInput,
                   fmt::format("Failed to parse refresh response: {}", readerError(answer.error())));

  // A disconnect or a new sign-in meanwhile wins over this refresh's answer.
  if (!record->accessToken) co_return fail(core::ErrorKind::NotConnected, "Not connected to Spotify");
  if (record->refreshToken != *refreshToken) {
    auto reading = valueOf(*record, kAccess);
    co_return co_await std::move(reading);
  }
  record->accessToken = answer->access_token;
  record->expiresAt = nowSeconds() + answer->expires_in;
  if (answer->refresh_token) record->refreshToken = answer->refresh_token;
  auto pendingSaved2 = save_credentials(*record);
  auto saved = co_await std::move(pendingSaved2);
  if (!saved) co_return fail(saved.error());
  co_return answer->access_token;
}

bool standsAs(const core::json::Json& told, const SpotifyState& now) {
  const auto failed = told.find("refreshFailed");
  const auto connected = told.find("connected");
  const bool toldConnected = connected != told.end() && *connected == true;
  const bool toldFailed = failed != told.end() && *failed == true;
  return toldConnected == now.connected && toldFailed == now.refreshFailed.value_or(false);
}

}  // namespace

bool unanswered(const core::Error& error) {
  return error.kind == core::ErrorKind::Transport || error.kind == core::ErrorKind::TimedOut ||
         (error.kind == core::ErrorKind::Refused && error.status >= 500);
}

void tellStanding(SharedState& state, const SpotifyState& now) {
  const auto told = state.status.last();
  if (!told || !standsAs(*told, now)) state.status.publishRecord(now);
}

QCoro::Task<core::Result<std::string>> refresh_token_if_needed(SharedState& state) {
  auto pendingCredentials = credentials(state);
  auto* record = co_await std::move(pendingCredentials);
  if (!record->accessToken) co_return fail(core::ErrorKind::NotConnected, "Not connected to Spotify");
  if (!record->refreshToken) co_return fail(core::ErrorKind::NotConnected, "No refresh token");
  if (record->expiresAt && nowSeconds() < *record->expiresAt - 60) {
    auto reading = valueOf(*record, kAccess);
    co_return co_await std::move(reading);
  }

  if (state.refreshing) {
    auto [waiter, outcome] = core::OneShot<TokenOutcome>::make();
    state.refreshing->waiting.push_back(std::move(waiter));
    auto got = co_await outcome;
    if (!got) co_return fail(core::ErrorKind::Failed, "Token refresh failed: the refresh was abandoned");
    co_return std::move(*got);
  }
  const auto flight = std::make_shared<RefreshFlight>();
  state.refreshing = flight;
  auto refreshing = refreshNow(record);
  auto outcome = co_await std::move(refreshing);
  if (state.refreshing == flight) state.refreshing.reset();
  for (const auto& waiter : flight->waiting) waiter->send(outcome);

  // The pages hear when the sign-in went, or when Spotify stopped answering; get_spotify_state
  // tells them, with the whole record, once it answers again.
  if (!outcome) {
    if (!record->accessToken) tellStanding(state, SpotifyState{});
    else if (unanswered(outcome.error())) tellStanding(state, SpotifyState{.refreshFailed = true});
  }
  co_return outcome;
}

}  // namespace spotify
