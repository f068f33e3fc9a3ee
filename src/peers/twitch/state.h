#pragma once
// The Twitch module's state record: the signed-in session, in memory only, and the browser
// sign-in's hand-over slot, its seams and the listeners it keeps answering.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/status_feed.h"
#include "peers/twitch/rate_limit.h"
#include "core/lifetime.h"
#include "core/async.h"
#include "core/guarded.h"
#include "core/result.h"
#include "platform/opener.h"

namespace twitch {

struct State {
  std::optional<std::string> user_id;
  std::optional<std::string> user_name;  // the display name
  std::optional<std::string> channel_id;
  std::optional<std::string> access_token;  // in memory only
  std::optional<std::string> broadcaster_type;
  bool connected = false;
  bool authenticated = false;
  // Signed out in memory while the saved sign-in waits for Twitch to answer its check.
  bool unreachable = false;
};

// What a sign-in receives: the access token, or the identity service's refusal text.
using OAuthOutcome = core::Result<std::string>;
using OAuthSender = core::OneShot<OAuthOutcome>::Sender;

struct PendingSignIn {
  std::string state;
  std::shared_ptr<OAuthSender> sender;
};

// Test seams: how the browser is opened, how long a sign-in waits, and how long the listener
// waits for the event loop to take an answer before it tells the browser it came too late.
struct SignInHooks {
  std::function<core::Result<>(const std::string& url)> openBrowser = [](const std::string& url) {
    return platform::openUrl(url);
  };
  std::chrono::milliseconds waitLimit{std::chrono::seconds(120)};
  std::chrono::milliseconds handOverLimit{std::chrono::seconds(10)};
};

class RedirectListener;

// The browser sign-in's part of the record. The listeners' threads and the tasks that outlive a
// command reach it through weak pointers: once the record goes, no answer is taken any more, and
// the listeners it kept go with it.
struct SignIn {
  // The one hand-over slot shared by every sign-in: storing a new sign-in drops the earlier one,
  // whose wait then ends as cancelled.
  core::AsyncGuarded<std::optional<PendingSignIn>> OAUTH_SENDER;
  SignInHooks hooks;
  // Listeners kept answering after their sign-in ended (keepAnswering).
  std::mutex keptMutex;
  std::vector<std::shared_ptr<RedirectListener>> kept;
  // Exit's hook that lets the kept listeners go is added by the first one kept.
  std::once_flag exitHookAdded;
  // The waits of the kept listeners end with the record.
  core::Lifetime lifetime;
};

struct SharedState;

// The back end's own retries of a restore that Twitch did not answer, with back-off, until it
// answers. A loop runs for one outage: its generation ends when the session is settled otherwise
// (Twitch answered, a sign-in, a sign-out). The loop reaches the record through a weak pointer to
// this, which the record owns: once the record goes, the loop ends.
struct RestoreRetry {
  explicit RestoreRetry(SharedState* record) : owner(record) {}
  SharedState* owner;
  std::uint64_t generation = 0;
  bool running = false;
  // Run when a restore finds the saved sign-in good after Twitch did not answer: what the page's
  // start-up restore starts after a good restore (the application sets it).
  std::function<void()> on_restored;
  // The loop's pause ends with the record.
  core::Lifetime lifetime;
};

// The record as commands receive it, behind its own mutex, with the feeds that tell the pages of
// each change of the broadcaster's session (the record get_twitch_status answers) and of the bot
// account's sign-in (get_twitch_bot_status's), and the limiter every Helix request of the program
// passes (rate_limit.h).
struct SharedState : core::Guarded<State> {
  shell::StatusFeed session{"twitch-status-changed"};
  shell::StatusFeed bot{"twitch-bot-status-changed"};
  std::shared_ptr<SignIn> sign_in = std::make_shared<SignIn>();
  // Shared with the requests under way, detached tasks that may end after the record has gone;
  // closed as the record goes, so that none of them waits for the budget after it.
  std::shared_ptr<HelixLimiter> helix_limiter = std::make_shared<HelixLimiter>();
  std::shared_ptr<RestoreRetry> restore_retry = std::make_shared<RestoreRetry>(this);

  SharedState() = default;
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;
  ~SharedState() { helix_limiter->close(); }
};

}  // namespace twitch
