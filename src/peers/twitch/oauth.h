#pragma once
// The browser sign-in's loopback listener. The identity service sends the browser back to
// http://localhost:{port}/auth/callback with the token in the address's fragment, which browsers
// never send; the listener answers with a page whose script sends the token (or the refusal) back
// in a second request, together with the sign-in's `state`. A token or refusal is accepted only
// with that state and goes to the sign-in waiting in the record's OAUTH_SENDER.
//
// The browser hears "Connected" only once the waiting sign-in has taken the token. Otherwise it
// hears why not, and the page shows it: the sign-in was replaced by a newer Connect, or the
// answer carried another sign-in's state (a stale tab). An answer with a wrong or missing state
// changes nothing: any local program can send one, so it must not end the sign-in, which keeps
// waiting for its own answer until its time limit.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/twitch/state.h"
#include "core/async.h"
#include "core/result.h"
#include "shell/loopback_server.h"

namespace twitch {

// Ports the redirect address may use, tried in this order; then one the system picks.
inline constexpr std::array<std::uint16_t, 10> kRedirectPorts = {17849, 17850, 17851, 17852, 17853,
                                                                 28491, 28492, 28493, 38271, 38272};

// The answers, byte for byte.
std::string pageAnswer();
inline constexpr std::string_view kCompletionAnswer =
    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";
inline constexpr std::string_view kRefusal = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// Why the browser's answer was not taken; the page shows the text.
inline constexpr std::string_view kReplacedText = "This sign-in was replaced by a newer one";
inline constexpr std::string_view kMismatchText = "The answer did not match this sign-in; click Connect again";
inline constexpr std::string_view kTooLateText = "Corvuline did not take the answer in time; click Connect again";
// "409 Conflict" with one of the texts above as plain UTF-8 text.
shell::LoopbackServer::Answer refusalAnswer(std::string_view text);
// The completion page the browser runs (UTF-8 HTML).
std::string_view callbackPage();

// A fresh random value for the authorize address's `state`.
std::string newSignInState();
// Compares without leaking where two texts first differ.
bool sameSecret(std::string_view a, std::string_view b);

// One sign-in's listener, a loopback server: it listens on 127.0.0.1 and, where the machine has
// IPv6, on ::1 with the same port, and answers on the server's own threads. Destroying it stops
// listening and frees the port.
class RedirectListener {
 public:
  // Binds the first free port of kRedirectPorts, else a port the system picks. Answers go to the
  // sign-in waiting in `signIn`'s slot while that record lives.
  static core::Result<std::unique_ptr<RedirectListener>> open(std::string expectedState,
                                                              const std::shared_ptr<SignIn>& signIn);
  ~RedirectListener();
  RedirectListener(const RedirectListener&) = delete;
  RedirectListener& operator=(const RedirectListener&) = delete;

  std::uint16_t port() const { return server_->port(); }
  bool listeningOnIPv6() const { return server_->listeningOnIPv6(); }
  // Starts serving connections.
  void start();
  // Its sign-in gave way to a newer one: the browser's answer is refused with kReplacedText.
  void replaced();

  // What became of an answer handed to the event loop: the sign-in waiting with this listener's
  // state took it; another sign-in waits instead; none waits; or the event loop did not settle
  // it within the hand-over limit (it is then never taken).
  enum class Verdict { Taken, Replaced, NoSignIn, TooLate };
  // One answer on its way to the event loop; the server's thread waits for its verdict.
  struct Exchange;

 private:
  enum class Phase { Waiting, Replaced, Done };
  RedirectListener(std::string expectedState, const std::shared_ptr<SignIn>& signIn);
  // On a server thread.
  shell::LoopbackServer::Answer handle(const shell::LoopbackServer::Request& request);
  // Hands the outcome to the sign-in waiting with this listener's state, on the event loop, and
  // waits (without holding mutex_) until that settled, or for at most the hand-over limit.
  Verdict handOver(OAuthOutcome outcome);

  const std::string expectedState_;
  const std::weak_ptr<SignIn> signIn_;
  const std::chrono::milliseconds handOverLimit_;
  std::mutex mutex_;
  bool pageServed_ = false;  // for the log lines: after the page, requests are completions
  Phase phase_ = Phase::Waiting;
  bool closing_ = false;
  std::shared_ptr<Exchange> pending_;              // the answer being handed over, if any
  std::unique_ptr<shell::LoopbackServer> server_;  // last: it goes first, with its threads
};

// Keeps a listener whose sign-in ended without its token answering the browser (with a refusal)
// for `left`, then lets it go. Listeners still kept when the program exits go with its clean-up,
// and those of a record that goes, with it.
void keepAnswering(const std::shared_ptr<SignIn>& signIn, std::shared_ptr<RedirectListener> listener,
                   std::chrono::milliseconds left);

// The authorize address of a sign-in on `port`: the scopes joined with "%20", the sign-in's
// `state`, and `extra` ("&force_verify=true" for the bot) at the end.
std::string authorizeUrl(std::uint16_t port, const std::vector<std::string>& scopes, const std::string& state,
                         const std::string& extra = "");
// The address with the value of its `state` parameter replaced by "***", for the log: the state
// is what makes a token request count.
std::string withStateMasked(std::string url);
// "http://localhost:{port}/auth/callback", percent-encoded as a query value.
std::string encodedRedirect(std::uint16_t port);

extern const std::vector<std::string> kBroadcasterScopes;
extern const std::vector<std::string> kBotScopes;

}  // namespace twitch
