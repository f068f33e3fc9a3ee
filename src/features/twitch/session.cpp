#include "features/twitch/session.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "peers/twitch/helix_client.h"
#include "peers/twitch/oauth.h"
#include "peers/twitch/saved.h"
#include "core/clock.h"
#include "core/deadline.h"
#include "core/endpoint.h"
#include "core/logging.h"

namespace twitch {

namespace {

auto logger() { return core::log("twitch"); }

// Texts that differ between the broadcaster's and the bot's sign-in.
struct SignInLines {
  const char* opening;
  const char* port;
  const char* gotToken;
};

struct SignedIn {
  std::string token;
  TwitchUser user;
};

// Empties the hand-over slot when it still holds this sign-in.
QCoro::Task<> forget(std::shared_ptr<SignIn> signIn, std::string state) {
  auto pendingSlot = signIn->OAUTH_SENDER.lock();
  auto slot = co_await std::move(pendingSlot);
  if (*slot && sameSecret((*slot)->state, state)) slot->reset();
}

// The sign-in's time limit. It ends the wait through the slot, like a token does, so that
// whichever comes first is the one the sign-in gets and the other finds the slot empty: a token
// is never taken by a sign-in that has already given up.
// Called off when the wait ends first.
QCoro::Task<> expire(std::weak_ptr<SignIn> record, std::string state, std::chrono::milliseconds limit,
                     core::Lifetime::View waiting) {
  auto pendingSleep = core::systemClock().sleep(limit, std::move(waiting));
  if (!co_await std::move(pendingSleep)) co_return;
  const auto signIn = record.lock();
  if (!signIn) co_return;  // the wait went with the record
  auto pendingSlot2 = signIn->OAUTH_SENDER.lock();
  auto slot = co_await std::move(pendingSlot2);
  if (!*slot || !sameSecret((*slot)->state, state)) co_return;
  auto pending = std::move(**slot);
  slot->reset();
  pending.sender->send(core::fail(core::ErrorKind::TimedOut, "OAuth timeout - please try again"));
}

QCoro::Task<std::optional<OAuthOutcome>> receive(core::OneShot<OAuthOutcome>::Receiver rx) { co_return co_await rx; }

// The browser sign-in up to the account look-up. The listener stops once it has handed the token
// over; a listener whose sign-in was replaced by a newer one before its time limit keeps telling
// the browser why until then.
QCoro::Task<core::Result<SignedIn>> signIn(std::shared_ptr<SignIn> record, std::shared_ptr<HelixLimiter> limiter,
                                           const std::vector<std::string>& scopes, std::string extra,
                                           SignInLines lines) {
  auto state = newSignInState();
  auto opened = RedirectListener::open(state, record);
  if (!opened) co_return core::fail("Failed to find available port for OAuth callback");
  std::shared_ptr<RedirectListener> listener(std::move(*opened));
  auto port = listener->port();
  auto url = authorizeUrl(port, scopes, state, extra);
  logger()->info(fmt::runtime(lines.opening), withStateMasked(url));
  logger()->info(fmt::runtime(lines.port), port);

  auto [tx, rx] = core::OneShot<OAuthOutcome>::make();
  {
    // Replacing an earlier sign-in's sender ends that wait as cancelled.
    auto pendingSlot3 = record->OAUTH_SENDER.lock();
    auto slot = co_await std::move(pendingSlot3);
    *slot = PendingSignIn{state, std::move(tx)};
  }
  listener->start();

  if (auto browsed = record->hooks.openBrowser(url); !browsed) {
    auto pendingForget = forget(record, state);
    co_await std::move(pendingForget);
    co_return core::fail(fmt::format("Failed to open browser: {}", browsed.error()));
  }

  const auto limit = record->hooks.waitLimit;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  core::Lifetime signingIn;
  core::spawn(expire(record, state, limit, signingIn.view()), "sign-in time limit");
  auto waiting = receive(std::move(rx));
  auto got = co_await std::move(waiting);
  signingIn.end();
  const auto left =
      std::max(std::chrono::milliseconds(0),
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  if (!got) {
    listener->replaced();
    keepAnswering(record, std::move(listener), left);
    co_return core::fail("OAuth cancelled");
  }
  auto outcome = std::move(*got);
  // Timed out, or refused by the streamer at Twitch: the port is freed now.
  if (!outcome) co_return core::fail(std::move(outcome.error()));
  listener.reset();  // it has stopped listening; its answer is on its way

  logger()->info(lines.gotToken);
  auto pendingUser = look_up_user(*outcome, std::move(limiter));
  auto user = co_await std::move(pendingUser);
  if (!user) co_return core::fail(user.error());
  co_return SignedIn{std::move(*outcome), std::move(*user)};
}

TwitchStatus statusOf(const State& s) {
  return TwitchStatus{s.connected,
                      s.authenticated,
                      s.user_id,
                      s.user_name,
                      s.channel_id,
                      s.broadcaster_type,
                      s.unreachable ? std::optional(true) : std::nullopt};
}

// The pages learn of the session as get_twitch_status would answer now.
void tellSession(SharedState& state) {
  state.session.publishRecord(state.with([](const State& s) { return statusOf(s); }));
}

// And of the bot account as get_twitch_bot_status would.
void tellBot(SharedState& state, const TwitchBotStatus& status) { state.bot.publishRecord(status); }

// How the platform judged a saved token.
enum class Check { Valid, Refused, Unreachable, Unknown };
struct CheckResult {
  Check verdict = Check::Unknown;
  std::optional<TwitchUserResponse> answer;  // when the body reads
};

// How long the check of a saved sign-in waits for Twitch, on the clock in use.
const std::chrono::milliseconds kCheckLimit = core::http::Request{}.timeout;
// The back end's retries of a restore Twitch did not answer: 30 s, doubling, at most 5 minutes.
constexpr std::chrono::milliseconds kFirstRetry = std::chrono::seconds(30);
constexpr std::chrono::milliseconds kLongestRetry = std::chrono::minutes(5);

// Only a refusal by the platform (or a token of another account) proves a saved sign-in dead;
// no connection, rate limits and server errors do not. An answer that does not read still
// proves the token good. No connection, no answer in time and a server error are Twitch not
// answering, which a retry may get past.
QCoro::Task<CheckResult> checkSavedToken(const saved::Account& account, std::shared_ptr<HelixLimiter> limiter,
                                         const char* area) {
  auto request = core::withDeadline(
      Helix({account.access_token, {}, std::move(limiter)}).ownAccount({.transport = "{}"}), kCheckLimit);
  auto answered = co_await std::move(request);
  CheckResult out;
  if (!answered) {
    logger()->warn("{}Twitch did not answer the check of the saved session in time", area);
    out.verdict = Check::Unreachable;
    co_return out;
  }
  auto& answer = *answered;
  if (answer) {
    out.verdict = Check::Valid;
    if (!answer->data.empty() && answer->data.front().id != account.user_id) {
      logger()->warn("{}Saved Twitch token belongs to another account", area);
      out.verdict = Check::Refused;
    }
    out.answer = std::move(*answer);
    co_return out;
  }
  const auto& error = answer.error();
  switch (error.kind) {
    case core::ErrorKind::Refused:
      if (error.status == 401) out.verdict = Check::Refused;
      else if (error.status >= 500) out.verdict = Check::Unreachable;
      if (error.status != 401)
        logger()->warn("{}Could not check the saved Twitch session: {}", area, core::http::statusText(error.status));
      break;
    case core::ErrorKind::BadInput:
      out.verdict = Check::Valid;
      break;
    case core::ErrorKind::Transport:
    case core::ErrorKind::TimedOut:
      out.verdict = Check::Unreachable;
      logger()->warn("{}Could not reach Twitch to check the saved session: {}", area, error.text);
      break;
    default:
      logger()->warn("{}Could not reach Twitch to check the saved session: {}", area, error.text);
      break;
  }
  co_return out;
}

// What the restore found of the saved broadcaster sign-in, before anything of the session in
// memory changes: nothing to check, or the platform's verdict on the saved token.
struct SavedCheck {
  std::optional<saved::Account> account;  // none: nothing saved, or nothing to check
  CheckResult check;
};

// Reads and checks the saved sign-in; a refused one is removed. Touches no state record, so
// that the retries may run it while the record could go.
QCoro::Task<SavedCheck> checkSavedSession(std::shared_ptr<HelixLimiter> limiter) {
  auto pendingAccount = saved::broadcaster();
  auto account = co_await std::move(pendingAccount);
  SavedCheck out;
  if (!account || !*account) co_return out;
  const auto& saved = **account;
  // The token could not be read back (the credential store is away): nothing to check, and what
  // is saved stays for a later restore.
  if (saved.access_token.empty()) {
    logger()->warn("The saved Twitch sign-in has no token to check; it is kept for later");
    co_return out;
  }
  logger()->info("Restoring Twitch session for user: {}", saved.user_name);
  auto pendingCheck = checkSavedToken(saved, std::move(limiter), "");
  out.check = co_await std::move(pendingCheck);
  out.account = saved;
  if (out.check.verdict == Check::Refused) {
    logger()->warn("Twitch token expired, clearing saved settings");
    auto pendingClearBroadcaster = saved::clearBroadcaster();
    co_await std::move(pendingClearBroadcaster);
  }
  co_return out;
}

// The outage, if any, is over: its retries stop and the pages hear of it.
void endOutage(SharedState& state) {
  auto& retry = *state.restore_retry;
  ++retry.generation;
  retry.running = false;
  const bool was = state.with([](State& s) { return std::exchange(s.unreachable, false); });
  if (was) tellSession(state);
}

QCoro::Task<> retryRestore(std::weak_ptr<RestoreRetry> token, std::uint64_t generation, core::Lifetime::View record);

// The session after a restore's check, and the restore's answer. A check Twitch did not answer
// keeps the saved sign-in and, while no session is in memory, says so on the session and retries
// with back-off; a check the retries got past starts what a good restore at start-up starts.
TwitchStatus settleRestore(SharedState& state, const SavedCheck& found) {
  const auto& check = found.check;
  if (!found.account || check.verdict == Check::Refused || check.verdict == Check::Unknown) {
    endOutage(state);
    return TwitchStatus{};
  }
  if (check.verdict == Check::Unreachable) {
    auto& retry = *state.restore_retry;
    const bool flagged = state.with([](State& s) {
      if (s.connected && s.authenticated) return false;
      return !std::exchange(s.unreachable, true);
    });
    if (flagged) tellSession(state);
    if (state.with([](const State& s) { return s.unreachable; }) && !retry.running) {
      retry.running = true;
      core::spawn(retryRestore(state.restore_retry, retry.generation, retry.lifetime.view()),
                  "Twitch session restore retries");
    }
    TwitchStatus out;
    out.unreachable = true;
    return out;
  }

  const auto& saved = *found.account;
  std::string broadcasterType;
  if (check.answer && !check.answer->data.empty()) broadcasterType = check.answer->data.front().broadcaster_type;
  const bool afterOutage = state.with([](const State& s) { return s.unreachable; });
  state.with([&](State& s) {
    s.connected = true;
    s.authenticated = true;
    s.user_id = saved.user_id;
    s.channel_id = saved.user_id;
    s.user_name = saved.user_name;
    s.access_token = saved.access_token;
    s.broadcaster_type = broadcasterType;
    s.unreachable = false;
  });
  tellSession(state);
  ++state.restore_retry->generation;
  state.restore_retry->running = false;
  logger()->info("Twitch session restored successfully (broadcaster_type: {})", broadcasterType);
  if (afterOutage && state.restore_retry->on_restored) state.restore_retry->on_restored();
  return TwitchStatus{true, true, saved.user_id, saved.user_name, std::nullopt, broadcasterType};
}

QCoro::Task<> retryRestore(std::weak_ptr<RestoreRetry> token, std::uint64_t generation, core::Lifetime::View record) {
  auto wait = kFirstRetry;
  while (true) {
    auto pendingSleep = core::clock().sleep(wait, record);
    if (!co_await std::move(pendingSleep)) co_return;
    std::shared_ptr<HelixLimiter> limiter;
    if (auto retry = token.lock(); retry && retry->generation == generation) limiter = retry->owner->helix_limiter;
    else co_return;
    logger()->info("Trying the saved Twitch session again");
    auto checking = checkSavedSession(std::move(limiter));
    auto found = co_await std::move(checking);
    const auto retry = token.lock();
    if (!retry || retry->generation != generation) co_return;
    settleRestore(*retry->owner, found);
    if (retry->generation != generation) co_return;
    wait = std::min(wait * 2, kLongestRetry);
  }
}

}  // namespace

QCoro::Task<core::Result<TwitchUser>> look_up_user(std::string token, std::shared_ptr<HelixLimiter> limiter) {
  auto request = Helix({std::move(token), {}, std::move(limiter)})
                     .ownAccount({.transport = "Failed to get user info: {}",
                                  .refused = "Twitch API error {status}: {message}",
                                  .unreadable = "Failed to parse user response: {}"});
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  if (answer->data.empty()) co_return core::fail("No user data returned");
  co_return answer->data.front();
}

QCoro::Task<core::Result<TwitchStatus>> connect_twitch(SharedState& state) {
  auto signingIn = signIn(state.sign_in, state.helix_limiter, kBroadcasterScopes, "",
                          {"Opening Twitch auth URL: {}", "Using local redirect port: {}",
                           "Got access token via deep link, validating with Twitch API..."});
  auto signedIn = co_await std::move(signingIn);
  if (!signedIn) co_return core::fail(signedIn.error());
  const auto& user = signedIn->user;
  state.with([&](State& s) {
    s.connected = true;
    s.authenticated = true;
    s.user_id = user.id;
    s.user_name = user.display_name;
    s.channel_id = user.id;
    s.access_token = signedIn->token;
    s.broadcaster_type = user.broadcaster_type;
    s.unreachable = false;
  });
  endOutage(state);
  tellSession(state);
  // The session works without being saved; it then lasts until the program ends.
  auto saving = saved::saveBroadcaster({signedIn->token, user.id, user.display_name});
  if (auto savedOk = co_await std::move(saving); !savedOk)
    logger()->warn("Could not save the Twitch sign-in: {}", savedOk.error());
  logger()->info("Twitch auth complete for user: {} (broadcaster_type: {})", user.display_name, user.broadcaster_type);
  co_return TwitchStatus{true, true, user.id, user.display_name, user.id, user.broadcaster_type};
}

QCoro::Task<core::Result<TwitchStatus>> restore_twitch(SharedState& state) {
  auto checking = checkSavedSession(state.helix_limiter);
  auto found = co_await std::move(checking);
  co_return settleRestore(state, found);
}

QCoro::Task<core::Result<bool>> disconnect_twitch(SharedState& state) {
  state.with([](State& s) { s = State{}; });
  endOutage(state);
  tellSession(state);
  auto pendingClearBroadcaster2 = saved::clearBroadcaster();
  co_await std::move(pendingClearBroadcaster2);
  logger()->info("Twitch disconnected");
  co_return true;
}

QCoro::Task<core::Result<TwitchStatus>> get_twitch_status(SharedState& state) {
  co_return state.with([](const State& s) { return statusOf(s); });
}

QCoro::Task<core::Result<TwitchBotStatus>> connect_twitch_bot(SharedState& state) {
  auto signingIn = signIn(state.sign_in, state.helix_limiter, kBotScopes, "&force_verify=true",
                          {"[Bot] Opening Twitch bot auth URL: {}", "[Bot] Using local redirect port: {}",
                           "[Bot] Got access token, validating with Twitch API..."});
  auto signedIn = co_await std::move(signingIn);
  if (!signedIn) co_return core::fail(signedIn.error());
  const auto& user = signedIn->user;
  auto saving = saved::saveBot({signedIn->token, user.id, user.display_name});
  if (auto savedOk = co_await std::move(saving); !savedOk)
    co_return core::fail(fmt::format("Failed to save bot settings: {}", savedOk.error()));
  logger()->info("[Bot] Twitch bot auth complete for user: {}", user.display_name);
  TwitchBotStatus status{true, user.display_name, user.id};
  tellBot(state, status);
  co_return status;
}

QCoro::Task<TwitchBotStatus> restore_twitch_bot(SharedState& state) {
  auto pendingAccount2 = saved::bot();
  auto account = co_await std::move(pendingAccount2);
  if (!account) co_return TwitchBotStatus{};
  if (account->access_token.empty()) {
    logger()->warn("[Bot] The saved bot sign-in has no token to check; it is kept for later");
    co_return TwitchBotStatus{};
  }
  logger()->info("[Bot] Restoring Twitch bot session for user: {}", account->user_name);
  auto pendingCheck2 = checkSavedToken(*account, state.helix_limiter, "[Bot] ");
  auto check = co_await std::move(pendingCheck2);
  if (check.verdict == Check::Refused) {
    logger()->warn("[Bot] Twitch bot token expired, clearing saved settings");
    auto pendingClearBot = saved::clearBot();
    co_await std::move(pendingClearBot);
    tellBot(state, TwitchBotStatus{});
    co_return TwitchBotStatus{};
  }
  if (check.verdict != Check::Valid) co_return TwitchBotStatus{};
  logger()->info("[Bot] Twitch bot session restored successfully");
  TwitchBotStatus status{true, account->user_name, account->user_id};
  tellBot(state, status);
  co_return status;
}

QCoro::Task<core::Result<bool>> disconnect_twitch_bot(SharedState& state) {
  auto clearing = saved::clearBot();
  if (auto cleared = co_await std::move(clearing); !cleared)
    co_return core::fail(fmt::format("Failed to clear bot settings: {}", cleared.error()));
  tellBot(state, TwitchBotStatus{});
  logger()->info("[Bot] Twitch bot disconnected");
  co_return true;
}

QCoro::Task<TwitchBotStatus> get_twitch_bot_status() {
  auto pendingAccount3 = saved::bot();
  auto account = co_await std::move(pendingAccount3);
  if (!account) co_return TwitchBotStatus{};
  co_return TwitchBotStatus{true, account->user_name, account->user_id};
}

}  // namespace twitch
