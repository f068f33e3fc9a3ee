/*
 * Builds the Twitch authorize address and answers the browser on a loopback port until the sign-in
 * has its token or its error. The browser first gets a page at /auth/callback, and a second
 * request to /complete then brings state and token or error in its query. handle() checks that
 * request and blocks in handOver() while settle(), on the event loop, passes the outcome to the
 * waiting sign-in and reports a verdict. The listener's mutex_ guards its phase and the pending
 * exchange, and each exchange has its own mutex. keepAnswering() holds a listener for a further
 * while.
 */
#include "peers/twitch/oauth.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <condition_variable>

#include <fmt/format.h>

#include "peers/twitch/api.h"
#include "core/clock.h"
#include "core/endpoint.h"
#include "core/http.h"
#include "core/lifecycle.h"
#include "core/logging.h"

namespace twitch {

const std::vector<std::string> kBroadcasterScopes = {"user:read:email",
                                                     "channel:read:redemptions",
                                                     "channel:manage:redemptions",
                                                     "channel:read:subscriptions",
                                                     "channel:read:polls",
                                                     "channel:manage:polls",
                                                     "channel:read:predictions",
                                                     "channel:manage:predictions",
                                                     "channel:manage:broadcast",
                                                     "channel:manage:raids",
                                                     "moderator:read:chatters",
                                                     "moderator:read:followers",
                                                     "user:read:follows",
                                                     "bits:read",
                                                     "chat:read",
                                                     "chat:edit",
                                                     "clips:edit"};
const std::vector<std::string> kBotScopes = {"chat:read", "chat:edit"};

namespace {

auto logger() { return core::log("twitch"); }

// Percent-decoded text; the undecoded text when the bytes are not UTF-8.
std::string decodeComponent(const std::string& raw) {
  // A plus sign stays a plus sign here: "a%20b" becomes "a b", but "a+b" is unchanged.
  QByteArray bytes = QByteArray::fromPercentEncoding(QByteArray::fromStdString(raw));
  // Stateless makes a sequence cut off at the end count as an error instead of being held for a
  // next call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding runs in this conversion to QString, so hasError() means something only after it.
  // For "%FF" the byte is not UTF-8 and the caller gets "%FF" back.
  QString text = utf8(bytes);
  if (utf8.hasError()) return raw;
  return bytes.toStdString();
}

// The first value of `key` in a query, decoded.
std::optional<std::string> queryValue(const std::string& query, std::string_view key) {
  std::size_t start = 0;
  // The last pair sets start to size + 1, which ends the loop. In "a=1&state=x" the pairs begin at
  // 0 and 4; an empty query gives one empty pair and then nullopt.
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view pair(query.data() + start, end - start);
    auto eq = pair.find('=');
    // Without "=" eq is npos and the whole pair is the name, so a bare "token" yields an empty
    // value, not nullopt. The name is compared undecoded.
    if (pair.substr(0, eq) == key)
      return decodeComponent(eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1)));
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// Eight 32-bit words from the system's generator, each padded to eight hex digits, always give 64
// characters. Hex digits need no escaping when authorizeUrl() puts them in a query.
std::string newSignInState() {
  std::array<quint32, 8> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  std::string out;
  for (auto w : words) out += fmt::format("{:08x}", w);
  return out;
}

// Goes through the longer length and collects differences instead of stopping at the first, so the
// time taken doesn't tell how much matched. The length test is needed because missing bytes count
// as 0: "ab" and "ab" plus a NUL would otherwise be equal. Two empty strings are equal.
bool sameSecret(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

// The connection stays open after the page, so the browser finds the end of the body by
// Content-Length, which counts bytes.
std::string pageAnswer() {
  auto page = callbackPage();
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\nConnection: keep-alive\r\n\r\n{}",
      page.size(), page);
}

shell::LoopbackServer::Answer refusalAnswer(std::string_view text) {
  return shell::LoopbackServer::Answer{
      .status = 409, .contentType = "text/plain; charset=UTF-8", .body = std::string(text)};
}

// Shared by the server's thread, waiting in handOver(), and settle() on the event loop; the shared
// pointer lets either side finish last. Both flags are read and written under the mutex, and
// settle() sets no verdict once abandoned is set.
struct RedirectListener::Exchange {
  std::mutex mutex;
  std::condition_variable settled;
  std::optional<Verdict> verdict;
  bool abandoned = false;  // the listener stopped waiting: the answer must not be taken any more
};

namespace {

// On the event loop: gives the outcome to the sign-in waiting with `state`, unless the listener
// has stopped waiting for the verdict, so that a browser told "too late" never signs in.
// Once the sign-in record has gone, no sign-in waits.
QCoro::Task<> settle(std::shared_ptr<RedirectListener::Exchange> exchange, std::weak_ptr<SignIn> record,
                     std::string state, OAuthOutcome outcome) {
  using Verdict = RedirectListener::Verdict;
  // The strong reference lasts for the whole coroutine, so the sender's lock can't go away while
  // it is awaited.
  const auto signIn = record.lock();
  if (!signIn) {
    std::lock_guard lock(exchange->mutex);
    if (exchange->abandoned) co_return;
    exchange->verdict = Verdict::NoSignIn;
    exchange->settled.notify_all();
    co_return;
  }
  auto pendingSlot = signIn->OAUTH_SENDER.lock();
  auto slot = co_await std::move(pendingSlot);
  // Taken only after the await, as a thread mutex must not be held across a suspension. It is then
  // held until the verdict is set, so the listener can't give up between the check of abandoned
  // and the send.
  std::lock_guard lock(exchange->mutex);
  if (exchange->abandoned) co_return;
  if (*slot && sameSecret((*slot)->state, state)) {
    auto pending = std::move(**slot);
    // The slot is emptied with the first answer taken; a second one with the same state finds no
    // sign-in.
    slot->reset();
    pending.sender->send(std::move(outcome));
    exchange->verdict = Verdict::Taken;
  } else {
    // A filled slot with another state belongs to a different sign-in, which stays untouched.
    exchange->verdict = *slot ? Verdict::Replaced : Verdict::NoSignIn;
  }
  exchange->settled.notify_all();
}

}  // namespace

RedirectListener::RedirectListener(std::string expectedState, const std::shared_ptr<SignIn>& signIn)
    : expectedState_(std::move(expectedState)), signIn_(signIn), handOverLimit_(signIn->hooks.handOverLimit) {}

RedirectListener::~RedirectListener() {
  // A hand-over still waiting for the event loop gives up now: the server, which goes first of
  // the members, joins its thread, possibly from the event loop itself. From here on the handler
  // leaves the server alone.
  std::lock_guard lock(mutex_);
  // handOver() tests closing_ and sets pending_ under this same mutex. So either the exchange is
  // seen here and woken, or handOver() sees closing_ and never starts to wait.
  closing_ = true;
  if (pending_) {
    // The one place that holds both mutexes, listener's first. handOver() takes them one after the
    // other, never together.
    std::lock_guard waiting(pending_->mutex);
    pending_->abandoned = true;
    pending_->settled.notify_all();
  }
}

core::Result<std::unique_ptr<RedirectListener>> RedirectListener::open(std::string expectedState,
                                                                       const std::shared_ptr<SignIn>& signIn) {
  // On the heap before the server opens, because the handler keeps the raw pointer; handing the
  // unique_ptr to the caller doesn't move the object.
  std::unique_ptr<RedirectListener> listener(new RedirectListener(std::move(expectedState), signIn));
  auto server = shell::LoopbackServer::open(
      kRedirectPorts, [self = listener.get()](const shell::LoopbackServer::Request& r) { return self->handle(r); });
  if (!server) return core::fail(std::move(server.error()));
  listener->server_ = std::move(*server);
  return listener;
}

void RedirectListener::start() {
  logger()->info("OAuth redirect server listening on port {}", port());
  logger()->info("Waiting for OAuth redirect connection...");
  server_->start();
}

void RedirectListener::replaced() {
  std::lock_guard lock(mutex_);
  // A finished sign-in stays Done. From Replaced on, an answer with the right state is refused
  // without a hand-over.
  if (phase_ == Phase::Waiting) phase_ = Phase::Replaced;
}

// Blocks the caller for up to handOverLimit_. Call it without mutex_, which it locks itself, and
// not on the event loop: settle() runs there and couldn't give its verdict during the wait.
RedirectListener::Verdict RedirectListener::handOver(OAuthOutcome outcome) {
  auto exchange = std::make_shared<Exchange>();
  {
    std::lock_guard lock(mutex_);
    if (closing_) return Verdict::TooLate;
    pending_ = exchange;
  }
  // The waiting sign-in lives on the event loop.
  core::post([exchange, record = signIn_, state = expectedState_, outcome = std::move(outcome)]() mutable {
    core::spawn(settle(std::move(exchange), std::move(record), std::move(state), std::move(outcome)),
                "OAuth hand-over");
  });
  Verdict verdict = Verdict::TooLate;
  {
    std::unique_lock waiting(exchange->mutex);
    exchange->settled.wait_for(waiting, handOverLimit_, [&] { return exchange->verdict || exchange->abandoned; });
    // The verdict counts even if the time ran out or the destructor abandoned the exchange just
    // after it was set. Otherwise abandoned is set under the same lock, and a late settle() leaves
    // the outcome unsent.
    if (exchange->verdict) verdict = *exchange->verdict;
    else exchange->abandoned = true;
  }
  std::lock_guard lock(mutex_);
  pending_.reset();
  return verdict;
}

shell::LoopbackServer::Answer RedirectListener::handle(const shell::LoopbackServer::Request& request) {
  using Answer = shell::LoopbackServer::Answer;
  std::unique_lock lock(mutex_);
  logger()->info(fmt::runtime(pageServed_ ? "Accepted completion connection from {}" : "Accepted connection from {}"),
                 request.peer);
  if (phase_ == Phase::Done || closing_) return Answer::bytes(kRefusal);
  // Only the browser's redirect gets the page: whatever else reaches the port first (another
  // site's image, a bare connect) is turned away and the wait goes on. The redirect itself comes
  // from the identity service's site.
  if (request.method == "GET" && request.path == "/auth/callback") {
    // A replaced sign-in still gets the page; it is told so at /complete, where its state can be
    // checked.
    pageServed_ = true;
    logger()->info("Received OAuth redirect request: {} {}", request.method, request.path);
    logger()->info("Served OAuth callback page, waiting for token completion request...");
    return Answer::bytes(pageAnswer());
  }
  // The query is left out of the log, since it can carry the token and the state.
  logger()->info("Received request: {} {}", request.method, request.path);
  if (request.method != "GET" || request.path != "/complete") {
    logger()->info("Responding 404 to non-token request");
    return Answer::bytes(kRefusal);
  }
  // The answer comes from the listener's own page; one sent for another site's page changes
  // nothing, so that no web page can end a sign-in.
  if (request.fromAnotherSite) {
    logger()->warn("Refused a sign-in answer sent for another site's page");
    return Answer::forbidden();
  }

  // A missing state is compared as an empty string, which would match an empty expectedState_;
  // hence the test for that first.
  const bool ownState =
      !expectedState_.empty() && sameSecret(queryValue(request.query, "state").value_or(""), expectedState_);
  if (!ownState) {
    // A stale tab, a page of an earlier Connect on the same port, or any local program: refused,
    // and the sign-in waiting here goes on waiting for its own answer until its time limit.
    logger()->warn("Refused a sign-in answer without this sign-in's state");
    return refusalAnswer(kMismatchText);
  }
  // Comes after the state check, so only an answer to this very sign-in hears that it was
  // replaced.
  if (phase_ == Phase::Replaced) return refusalAnswer(kReplacedText);

  std::optional<OAuthOutcome> outcome;
  if (auto token = queryValue(request.query, "token")) {
    logger()->info("Extracted token (length: {})", token->size());
    outcome = *token;
  } else if (auto error = queryValue(request.query, "error")) {
    auto description = queryValue(request.query, "error_description").value_or("");
    logger()->warn("Sign-in refused by Twitch: {}", *error);
    // "error=access_denied" alone fails with "access_denied"; a description that isn't empty takes
    // its place.
    outcome = core::fail(core::ErrorKind::Refused, description.empty() ? *error : description);
  }
  if (!outcome) {
    logger()->info("Responding 404 to non-token request");
    return Answer::bytes(kRefusal);
  }

  // Released for the wait: replaced() and the destructor need this mutex, and the destructor could
  // not cut the hand-over short while it was held.
  lock.unlock();
  const auto verdict = handOver(std::move(*outcome));
  lock.lock();
  switch (verdict) {
    case Verdict::Taken:
      logger()->info("Token sent to OAuth handler successfully");
      logger()->info("OAuth redirect server shutting down");
      phase_ = Phase::Done;
      // closing_ may have changed while the lock was off; once it is set, the server is the
      // destructor's to end.
      if (!closing_) server_->stop();
      return Answer::bytes(kCompletionAnswer);
    case Verdict::Replaced:
      logger()->warn("The sign-in of this answer was replaced by a newer one");
      // Later answers are then refused by the phase check above, without another trip to the event
      // loop.
      if (phase_ == Phase::Waiting) phase_ = Phase::Replaced;
      return refusalAnswer(kReplacedText);
    case Verdict::NoSignIn:
      logger()->error("No OAuth sender available!");
      return refusalAnswer(kTooLateText);
    case Verdict::TooLate:
      break;
  }
  logger()->error("The sign-in answer was not taken in time");
  return refusalAnswer(kTooLateText);
}

// Takes a share in the listener for the time left, so a late tab still gets an answer. The
// listener is dropped by the timer, by the shutdown hook or with the sign-in record, whichever
// comes first.
void keepAnswering(const std::shared_ptr<SignIn>& signIn, std::shared_ptr<RedirectListener> listener,
                   std::chrono::milliseconds left) {
  // Whatever is still kept at exit goes with the clean-up (each joins its server's thread).
  std::call_once(signIn->exitHookAdded, [&] {
    core::addShutdownHook("sign-in listeners", [record = std::weak_ptr(signIn)] {
      const auto signIn = record.lock();
      if (!signIn) return;
      // Declared before the lock, so the listeners are destroyed, and their threads joined, after
      // keptMutex is free.
      std::vector<std::shared_ptr<RedirectListener>> gone;
      std::lock_guard lock(signIn->keptMutex);
      gone.swap(signIn->kept);
    });
  });
  std::weak_ptr<RedirectListener> weak = listener;
  {
    std::lock_guard lock(signIn->keptMutex);
    signIn->kept.push_back(std::move(listener));
  }
  // Everything goes in as parameters, which are kept in the coroutine's frame. Captures would die
  // with the temporary lambda at the end of this statement, while the coroutine is still asleep.
  core::spawn(
      [](std::weak_ptr<SignIn> record, std::weak_ptr<RedirectListener> weak, std::chrono::milliseconds left,
         core::Lifetime::View kept) -> QCoro::Task<> {
        auto pendingSleep = core::systemClock().sleep(left, std::move(kept));
        if (!co_await std::move(pendingSleep)) co_return;
        const auto signIn = record.lock();
        if (!signIn) co_return;                  // its listeners went with it
        std::shared_ptr<RedirectListener> gone;  // declared first: it goes after the lock is released
        std::lock_guard lock(signIn->keptMutex);
        auto& listeners = signIn->kept;
        // Neither pointer ordering before the other means both share one owner, which finds the
        // entry without locking the weak pointer.
        auto it = std::find_if(listeners.begin(), listeners.end(),
                               [&](const auto& l) { return !l.owner_before(weak) && !weak.owner_before(l); });
        // The shutdown hook may have emptied the list already.
        if (it == listeners.end()) co_return;
        gone = std::move(*it);
        listeners.erase(it);
      }(signIn, std::move(weak), left, signIn->lifetime.view()),
      "sign-in listener");
}

namespace {
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}
}  // namespace

// Masks the value up to the next "&" or the end: "?state=abc&x=1" becomes "?state=***&x=1". A name
// that merely ends in "state", as in "&mystate=abc", is left alone.
std::string withStateMasked(std::string url) {
  constexpr std::string_view key = "state=";
  for (auto at = url.find(key); at != std::string::npos; at = url.find(key, at + 1)) {
    if (at != 0 && url[at - 1] != '?' && url[at - 1] != '&') continue;
    const auto start = at + key.size();
    const auto end = std::min(url.find('&', start), url.size());
    url.replace(start, end - start, "***");
  }
  return url;
}

// The path must stay the one handle() serves the page for.
std::string encodedRedirect(std::uint16_t port) {
  return core::http::percentEncode(fmt::format("http://localhost:{}/auth/callback", port));
}

// With response_type=token the browser gets the token in the address fragment, which it doesn't
// send to a server; hence the second request to /complete. Scopes are joined by an already encoded
// space, as in "chat:read%20chat:edit". State and extra go in as they are, so extra must bring its
// own leading "&".
std::string authorizeUrl(std::uint16_t port, const std::vector<std::string>& scopes, const std::string& state,
                         const std::string& extra) {
  return fmt::format("{}/oauth2/authorize?client_id={}&redirect_uri={}&response_type=token&scope={}&state={}{}",
                     core::endpoint("TWITCH_ID"), CLIENT_ID, encodedRedirect(port), join(scopes, "%20"), state, extra);
}

}  // namespace twitch
