/*
 * Keeps an EventSub websocket session running: it connects, waits for the welcome, subscribes
 * through Helix, and passes the text frames to the session's `on_frame` in arrival order.
 * `start_eventsub_connection` guards `attempt`, which on success spawns `readFrames`; when that
 * loop ends it clears the session's state and starts the reconnect loop, which connects again with
 * the stored credentials. `follow_reconnect` opens a second connection beside the first and queues
 * it on the old one, so the reader changes over without a gap. These coroutines share the
 * `Session`, which may end during any wait, so they test its lifetime before touching it again.
 */
#include "peers/twitch/eventsub/connection.h"

#include <fmt/format.h>

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "peers/twitch/api.h"
#include "peers/twitch/helix.h"
#include "peers/twitch/helix_client.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/endpoint.h"
#include "core/lifetime.h"
#include "core/logging.h"
#include "core/off_thread.h"
#include "core/socket_reader.h"
#include "core/tls.h"

namespace eventsub {

namespace {
auto logger() { return core::log("eventsub"); }

// EventSub's messages are a few KiB; one larger than this is no message of Twitch's, and Qt closes
// the connection rather than gather it.
constexpr qint64 kLongestMessage = qint64(1) << 20;
// Texts longer than this are decoded on a worker, so the event loop never waits on one.
constexpr std::size_t kDecodedOnTheLoop = 64 * 1024;

// Why the socket failed, in words: Qt's description (without the name of Qt's function that some
// carry), or what the error code means when it gives none. Qt reports a refused upgrade with an
// error code it does not keep, so the code is the signal's where there is one.
std::string failureOf(const QWebSocket& socket, QAbstractSocket::SocketError error) {
  // "Unknown error" counts as no description, so the error code gets its chance to say more.
  if (auto text = socket.errorString().toStdString(); !text.empty() && text != "Unknown error") {
    // Cuts up to the first colon followed by a space: "QWebSocketPrivate::f: bad reply" becomes
    // "bad reply". The double colon has no space after it and does not match.
    if (text.starts_with("QWebSocketPrivate::"))
      if (const auto colon = text.find(": "); colon != std::string::npos) text.erase(0, colon + 2);
    return text;
  }
  switch (error) {
    case QAbstractSocket::UnknownSocketError:
      // Empty means nothing is known; `openWelcomed` then words the failure from the close code.
      return {};
    case QAbstractSocket::ConnectionRefusedError:
      return "connection refused";
    case QAbstractSocket::RemoteHostClosedError:
      return "the server closed the connection";
    case QAbstractSocket::HostNotFoundError:
      return "host not found";
    case QAbstractSocket::SocketTimeoutError:
      return "no answer in time";
    case QAbstractSocket::SslHandshakeFailedError:
      return "the secure connection failed";
    case QAbstractSocket::NetworkError:
      return "the network is not available";
    default:
      return fmt::format("network error {}", static_cast<int>(error));
  }
}

// The text is taken by value and moved into the worker's function, so the worker never reads a
// string that belongs to the event loop.
QCoro::Task<core::Result<Frame>> decodeAside(std::string text) {
  auto decoding = core::offThread([text = std::move(text)] { return decode_frame(text); });
  co_return co_await std::move(decoding);
}
}  // namespace

// One websocket and what it delivered, in arrival order. Pings are answered by QWebSocket itself.
// A watchdog on core::clock() adds a Silent item once nothing came for longer than the limit.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // What the reader takes from the queue. The socket's signals and the silence watch make all
  // kinds but HandOver, which `follow_reconnect` pushes. Closed, Error and Silent are final:
  // whoever reads one stops asking for more.
  struct Item {
    enum class Kind { Opened, Text, Closed, Error, Silent, HandOver };
    Kind kind = Kind::Closed;
    std::string text;  // the frame, or the description of an error (of a close too, when one caused it)
    int closeCode = 1000;
    std::string closeReason;
    // HandOver: the connection the session moves to, and the session's id there.
    std::shared_ptr<Connection> next;
    std::string sessionId;
  };

  static std::shared_ptr<Connection> open(const std::string& url) {
    auto connection = std::shared_ptr<Connection>(new Connection());
    // The signals are connected before the socket opens, so no event is missed. `heard_` must be
    // set before the watch starts too: from its zero value the limit would seem long past, and the
    // watch would report silence at once.
    connection->wire();
    connection->heard_ = core::clock().now();
    connection->socket_->open(QUrl(QString::fromStdString(url)));
    core::spawn(watch(connection, connection->lifetime_.view()), "EventSub silence watch");
    return connection;
  }

  ~Connection() {
    QWebSocket* socket = socket_;
    if (!socket) return;
    // The handlers capture a bare `this` while the socket can outlive the connection by some
    // seconds, so they have to go first, or the closing socket would call into a destroyed object.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
      // A close frame first, as a well-behaved client leaves; the socket goes once it is closed,
      // or after five seconds when the server never answers the close.
      QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
      // The socket is the timer's context: if it is deleted sooner, the timer's function does not
      // run. An abort leads to `disconnected`, and so to the deletion connected above.
      QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
      socket->close();
    } else {
      socket->abort();
      // Deleted later rather than here, since this destructor may be reached from within one of
      // the socket's own signals.
      socket->deleteLater();
    }
  }

  // Nothing interrupts the wait: the silence watch ends it with an item of its own.
  struct Next {
    core::SocketReader<Item>::Next inner;
    bool await_ready() const { return inner.await_ready(); }
    void await_suspend(std::coroutine_handle<> h) { inner.await_suspend(h); }
    Item await_resume() { return std::move(*inner.await_resume()); }
  };
  Next next() { return Next{items_.next()}; }

  // Items after the connection ended are dropped; false for those.
  bool push(Item item) {
    // `follow_reconnect` relies on the false answer to learn that nobody will read its hand-over.
    if (items_.ended()) return false;
    using K = Item::Kind;
    // The first final item ends the queue, so a failure is told once: when Qt reports an error and
    // then `disconnected`, the reader gets the Error and the Closed after it is dropped.
    const bool last = item.kind == K::Closed || item.kind == K::Error || item.kind == K::Silent;
    // Until the welcome, only the opening counts: frames that are not the welcome (keepalives of a
    // session that never welcomes) do not hold the connection open beyond its welcome time.
    if (item.kind == K::Opened || (item.kind == K::Text && welcomed_)) heard_ = core::clock().now();
    return items_.push(std::move(item), last);
  }

  // After the welcome: the silence allowed from now on.
  void welcomed(std::chrono::milliseconds limit) {
    // From here on text frames count as signs of life. The time restarts as well, so the new limit
    // runs from the welcome and not from the opening.
    welcomed_ = true;
    limit_ = limit;
    heard_ = core::clock().now();
  }
  // Ends at once, without a close frame: for a connection taken as dead.
  void abort() {
    // The `disconnected` this causes pushes a Closed item, which is dropped if a final item, such
    // as Silent, came before it.
    if (socket_) socket_->abort();
  }

 private:
  Connection() : socket_(new QWebSocket()) {
    // Both limits are needed: a message can come in several frames, each within the frame limit,
    // and still grow too long as a whole.
    socket_->setMaxAllowedIncomingFrameSize(kLongestMessage);
    socket_->setMaxAllowedIncomingMessageSize(kLongestMessage);
    socket_->setSslConfiguration(core::tls::clientConfiguration());
  }

  // Turns the socket's signals into items. The handlers hold `this` without owning it, which is
  // right only because the destructor disconnects them.
  void wire() {
    using K = Item::Kind;
    QWebSocket* socket = socket_;
    QObject::connect(socket, &QWebSocket::connected, socket, [this] { push({.kind = K::Opened}); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this](const QString& text) { push({.kind = K::Text, .text = text.toStdString()}); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [this, socket](QAbstractSocket::SocketError error) {
                       push({.kind = K::Error, .text = failureOf(*socket, error)});
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
      // `UnknownSocketError` is also what a socket without any error reports, so a plain close
      // carries an empty text, and only one caused by a failure gets a description.
      push({.kind = K::Closed,
            .text = socket->error() == QAbstractSocket::UnknownSocketError ? std::string()
                                                                           : failureOf(*socket, socket->error()),
            .closeCode = static_cast<int>(socket->closeCode()),
            .closeReason = socket->closeReason().toStdString()});
    });
  }

  // Goes with the connection: its sleep ends when the connection does.
  static QCoro::Task<> watch(std::weak_ptr<Connection> weak, core::Lifetime::View connected) {
    // Sleeps until the silence would be due, then looks again, as `heard_` may have moved. With a
    // limit of 15 s, heard at 0 and again at 9, the wake at 15 finds 24 due and sleeps 9 s more.
    // Frames therefore never have to reset a timer.
    for (;;) {
      core::Clock::duration wait{};
      {
        // The strong reference lives only in this block. Held across the sleep, it would keep a
        // dropped connection, and its socket, alive until the limit ran out.
        auto connection = weak.lock();
        if (!connection || connection->items_.ended()) co_return;
        const auto now = core::clock().now();
        const auto due = connection->heard_ + connection->limit_;
        if (now >= due) {
          connection->push({.kind = Item::Kind::Silent});
          co_return;
        }
        // Rounded up to the clock's unit, so the wake does not come just short of the due time.
        wait = std::chrono::ceil<core::Clock::duration>(due - now);
      }
      auto pendingSleep = core::clock().sleep(wait, connected);
      // False means the connection's lifetime ended during the sleep, so there is nothing left to
      // watch.
      if (!co_await std::move(pendingSleep)) co_return;
    }
  }

  // Owned here; handed to the event loop for deletion when the connection goes.
  QWebSocket* socket_;
  // Holds the items until the reader asks for them. Frames that arrive while subscriptions are
  // made, or while an earlier frame is handled, wait here.
  core::SocketReader<Item> items_;
  bool welcomed_ = false;
  // When the last item that counts as a sign of life came; `push` decides which do.
  core::Clock::time_point heard_{};
  // The welcome time until `welcomed` replaces it with the limit the server's keepalive allows.
  std::chrono::milliseconds limit_ = kWelcomeLimit;
  core::Lifetime lifetime_;  // last: it ends first, before the rest of the connection goes
};

Session::Session() = default;
Session::~Session() {
  // Ended before the abort, so a coroutine that the closing socket wakes finds the session gone
  // and returns without touching its members.
  lifetime.end();
  if (live) live->abort();
}

namespace {

using Life = core::Lifetime::View;
using Kept = core::Kept<Session>;

// A connection past its welcome, with the session data the welcome gave; its id is what
// subscriptions are made for.
struct Welcomed {
  std::shared_ptr<Connection> connection;
  SessionData session;
};

// The keepalive time the server names, or 10 s when it names none, plus a margin for late ones: 30
// gives 30 s and `kKeepaliveMargin`.
std::chrono::milliseconds silenceLimitOf(const SessionData& session) {
  return std::chrono::seconds(session.keepalive_timeout_seconds.value_or(10)) + kKeepaliveMargin;
}

// Opens a connection and waits for its welcome; the connection is dropped on any failure.
QCoro::Task<core::Result<Welcomed>> openWelcomed(std::string url, Life life) {
  using K = Connection::Item::Kind;
  logger()->info("[EventSub] Connecting to {}", url);
  auto connection = Connection::open(url);
  auto pendingOpened = connection->next();
  auto opened = co_await std::move(pendingOpened);
  if (!life) co_return core::fail("EventSub has shut down");
  // Anything but Opened as the first item means the connection failed. Returning drops the last
  // reference to it, which also disposes of the socket.
  if (opened.kind != K::Opened) {
    std::string reason = opened.text;
    if (opened.kind == K::Silent) reason = "no answer within 10 seconds";
    else if (reason.empty()) reason = fmt::format("the connection closed before it opened (code {})", opened.closeCode);
    co_return core::fail(core::ErrorKind::Transport, fmt::format("Failed to connect to EventSub: {}", reason));
  }
  logger()->info("[EventSub] Connected, waiting for welcome message...");
  // Other frames, and those that do not decode, are passed over. This cannot go on for ever:
  // before the welcome they do not count as heard, so the watch ends the wait with Silent.
  for (;;) {
    auto pendingItem = connection->next();
    auto item = co_await std::move(pendingItem);
    if (!life) co_return core::fail("EventSub has shut down");
    switch (item.kind) {
      case K::Text: {
        logger()->info("[EventSub] Received: {}", item.text);
        auto frame = decode_frame(item.text);
        if (!frame || frame->message.metadata.message_type != "session_welcome") break;
        auto welcome = decode_welcome(*frame);
        if (!welcome) break;
        // Told before the connection is handed back; otherwise the frames that follow would not
        // count and the watch would end a healthy connection at the welcome limit. Those frames
        // stay queued for `readFrames`.
        connection->welcomed(silenceLimitOf(welcome->session));
        co_return Welcomed{std::move(connection), std::move(welcome->session)};
      }
      case K::Error:
        co_return core::fail(core::ErrorKind::Transport, fmt::format("WebSocket error: {}", item.text));
      case K::Closed:
        co_return core::fail(
            core::ErrorKind::Transport,
            fmt::format("EventSub closed the connection before its welcome (code {})", item.closeCode));
      case K::Silent:
        co_return core::fail(core::ErrorKind::TimedOut, "EventSub sent no welcome within 10 seconds");
      case K::Opened:
      case K::HandOver:
        break;
    }
  }
}

// One subscription request; the reply as the HTTP client gave it.
QCoro::Task<core::http::Reply> subscribe(const std::string& token, std::shared_ptr<twitch::HelixLimiter> limiter,
                                         std::string body) {
  // The user id stays empty, as the body already names the broadcaster.
  auto sending = twitch::Helix({token, {}, std::move(limiter)}).createEventSubSubscription(std::move(body));
  co_return co_await std::move(sending);
}

// Reads until a final item, handling one item at a time, then clears the session's state and asks
// for a reconnect. `connection` keeps the socket alive for the reader and is replaced at a
// hand-over, so one loop serves a session across several connections.
QCoro::Task<> readFrames(Kept kept, std::shared_ptr<Connection> connection) {
  const Life life = kept.view();
  using K = Connection::Item::Kind;
  logger()->info("[EventSub] Starting message handler loop");
  for (bool reading = true; reading;) {
    auto pendingItem2 = connection->next();
    auto item = co_await std::move(pendingItem2);
    if (!life) co_return;
    switch (item.kind) {
      case K::Text: {
        core::Result<Frame> frame = core::fail("not decoded");
        if (item.text.size() > kDecodedOnTheLoop) {
          // The loop waits for the worker before it takes the next item, so a long frame is not
          // overtaken by a short one behind it.
          auto decoding = decodeAside(std::move(item.text));
          frame = co_await std::move(decoding);
          if (!life) co_return;
        } else {
          frame = decode_frame(item.text);
        }
        if (!kept->on_frame) break;
        // A frame that did not decode is passed on too, as an error for the handler to judge.
        // Waiting for the handler keeps frames in order, and an error from it is logged without
        // ending the connection.
        auto handling = kept->on_frame(std::move(frame));
        auto handled = co_await std::move(handling);
        if (!life) co_return;
        if (!handled) logger()->error("[EventSub] Error handling message: {}", handled.error().text);
        break;
      }
      case K::HandOver:
        // Everything the old connection delivered before the new welcome has been handled.
        logger()->info("[EventSub] Moved to the reconnect connection, session {}", item.sessionId);
        // This and the next line let go of the reader's and the session's references to the old
        // connection; with the last one gone, its destructor sends the close frame.
        // `EVENTSUB_CONNECTED` stays true, so the change does not show as a disconnect.
        connection = std::move(item.next);
        kept->live = connection;
        kept->EVENTSUB_SESSION_ID = std::move(item.sessionId);
        break;
      case K::Closed:
        logger()->warn("[EventSub] Connection closed by server (code {} {})", item.closeCode, item.closeReason);
        // A `break` leaves only the switch, so the flag is what ends the loop.
        reading = false;
        break;
      case K::Error:
        logger()->error("[EventSub] WebSocket error: {}", item.text);
        reading = false;
        break;
      case K::Silent:
        logger()->warn("[EventSub] Nothing heard from the server within the keepalive time, the connection is lost");
        // A server that has gone quiet would not answer a close frame, so the socket is dropped at
        // once.
        connection->abort();
        reading = false;
        break;
      case K::Opened:
        break;
    }
  }
  // Cleared only if it is still this reader's connection, so that another one is not taken from
  // the session.
  if (kept->live == connection) kept->live.reset();
  connection.reset();
  kept->EVENTSUB_CONNECTED = false;
  kept->status.publish(false);
  kept->EVENTSUB_SESSION_ID.reset();
  logger()->info("⚠️ [EventSub] Connection ended - triggering auto-reconnect...");
  // Comes after the state is cleared: the reconnect loop takes `EVENTSUB_CONNECTED` as a sign that
  // someone else has connected, and would stop without trying.
  trigger_eventsub_reconnect(*kept);
}

// Steps of one attempt after its skip check.
QCoro::Task<core::Result<>> attempt(Session& state, Life life, Credentials credentials) {
  // Stored before anything can fail, so the reconnect loop has credentials even when this attempt
  // does not succeed.
  state.EVENTSUB_CREDENTIALS = credentials;
  // The reconnect loop counts in a variable of its own, so this does not restart the count of a
  // loop that made this call.
  state.EVENTSUB_RECONNECT_ATTEMPTS = 0;

  auto opening = openWelcomed(core::endpoint("EVENTSUB"), life);
  auto welcomed = co_await std::move(opening);
  if (!welcomed) co_return core::fail(std::move(welcomed.error()));
  auto connection = std::move(welcomed->connection);
  const std::string sessionId = welcomed->session.id;
  logger()->info("[EventSub] Got session ID: {}", sessionId);
  // The session counts as connected before it has its subscriptions, so another start meanwhile is
  // skipped; `fail` takes this back if a subscription step fails. No reader runs yet, and what
  // arrives waits in the connection's queue.
  state.EVENTSUB_SESSION_ID = sessionId;
  state.EVENTSUB_CONNECTED = true;
  state.status.publish(true);

  // Undoes what was published above, unless the session has gone, when `state` must not be
  // touched. `live` needs no undoing, as it is set only after the last step that can fail.
  auto fail = [&](core::Error error) -> core::Result<> {
    if (life) {
      state.EVENTSUB_CONNECTED = false;
      state.status.publish(false);
      state.EVENTSUB_SESSION_ID.reset();
    }
    return core::fail(std::move(error));
  };

  logger()->info("[EventSub] Subscribing to channel point redemptions...");
  auto sending = subscribe(credentials.access_token, credentials.limiter,
                           redemption_subscription_body(credentials.broadcaster_user_id, sessionId));
  auto reply = co_await std::move(sending);
  if (!life) co_return core::fail("EventSub has shut down");
  if (!reply.sent) co_return fail(reply.failure(fmt::format("Failed to create subscription: {}", reply.error)));
  if (!reply.success()) {
    logger()->error("[EventSub] Subscription failed: {} - {}", reply.statusText(), reply.readableBody());
    // The log gets the whole body, the caller only the message taken from it, along with the HTTP
    // status.
    co_return fail(core::Error{core::ErrorKind::Refused, reply.status,
                               fmt::format("Subscription failed: {} - {}", reply.statusText(),
                                           twitch::helix::messageOf(reply.readableBody()))});
  }
  logger()->info("[EventSub] Successfully subscribed to redemption events");

  auto raids = subscribe_to_raids(credentials.access_token, credentials.broadcaster_user_id, credentials.client_id,
                                  sessionId, credentials.limiter);
  auto raidsDone = co_await std::move(raids);
  if (!life) co_return core::fail("EventSub has shut down");
  // Reached only when the raid request could not be sent; a refusal by Twitch comes back as
  // success and leaves the session without raids.
  if (!raidsDone) co_return fail(std::move(raidsDone.error()));

  logger()->info("✅ [EventSub] Connected and subscribed to channel point redemptions and raids!");
  // From here `follow_reconnect` has a connection to move from. The session and the reader each
  // hold a reference, and the reader now answers for the cleanup.
  state.live = connection;
  core::spawn(readFrames(Kept(state, state.lifetime), std::move(connection)), "EventSub reader");
  co_return core::Result<>{};
}

}  // namespace

// Doubles from 1 s up to a minute: attempts 1, 2, 3 and 6 wait 1, 2, 4 and 32 s, and from the
// seventh on 64 is cut to 60. Capping the shift at 6 also keeps a large attempt number from
// shifting past the width of the integer.
std::chrono::seconds reconnect_delay(std::uint32_t attempt) {
  // Zero is answered apart, since `attempt - 1` would wrap round to the largest value.
  if (attempt == 0) return std::chrono::seconds(1);
  const std::uint32_t shift = std::min<std::uint32_t>(attempt - 1, 6);
  return std::chrono::seconds(std::min<std::uint32_t>(1u << shift, 60));
}

QCoro::Task<core::Result<>> start_eventsub_connection(Session& state, std::string access_token,
                                                      std::string broadcaster_user_id, std::string client_id,
                                                      std::shared_ptr<twitch::HelixLimiter> limiter) {
  // Both skips answer success, so a success here does not prove that this call connected anything.
  if (state.EVENTSUB_CONNECTED) {
    logger()->info("[EventSub] Already connected, skipping");
    co_return core::Result<>{};
  }
  if (state.connecting) {
    logger()->info("[EventSub] A connection attempt is already under way, skipping");
    co_return core::Result<>{};
  }
  // Set before the first wait, so a second call on the event loop sees it and leaves the attempt
  // to this one.
  state.connecting = true;
  Life life = state.lifetime.view();
  auto trying = attempt(
      state, life,
      Credentials{std::move(access_token), std::move(broadcaster_user_id), std::move(client_id), std::move(limiter)});
  auto outcome = co_await std::move(trying);
  // `state` is a reference to a session that may have ended during the attempt; then there is no
  // flag left to clear.
  if (life) state.connecting = false;
  co_return outcome;
}

QCoro::Task<core::Result<>> subscribe_to_raids(std::string access_token, std::string broadcaster_user_id,
                                               std::string client_id, std::string session_id,
                                               std::shared_ptr<twitch::HelixLimiter> limiter) {
  // The Helix client sends the application's own client id, which is the one given here.
  (void)client_id;
  logger()->info("[EventSub] Subscribing to incoming raid events...");
  auto sending = subscribe(access_token, std::move(limiter), raid_subscription_body(broadcaster_user_id, session_id));
  auto reply = co_await std::move(sending);
  if (!reply.sent)
    co_return core::fail(reply.failure(fmt::format("Failed to create raid subscription: {}", reply.error)));
  if (!reply.success()) {
    logger()->error("[EventSub] Raid subscription failed: {} - {}", reply.statusText(), reply.readableBody());
    logger()->warn("[EventSub] Continuing without raid events...");
    // Raids are an extra: a refusal is logged and answered as success, so the redemptions already
    // subscribed to stay in use.
    co_return core::Result<>{};
  }
  logger()->info("[EventSub] Successfully subscribed to incoming raid events");
  co_return core::Result<>{};
}

void trigger_eventsub_reconnect(Session& session) {
  // The exchange tests and sets in one step, so of several triggers only the first starts a loop.
  if (session.EVENTSUB_RECONNECTING.exchange(true)) {
    logger()->info("[EventSub] Reconnection already in progress, skipping");
    return;
  }
  // The session comes in as a parameter, which the coroutine keeps in its own frame. A capture
  // would belong to the lambda, a temporary that is gone by the time the coroutine resumes.
  core::spawn(
      [](Kept kept) -> QCoro::Task<> {
        auto loop = eventsub_reconnect_loop(*kept);
        co_await std::move(loop);
        // Cleared however the loop ended, so a later loss of the connection can start a new one.
        if (kept) kept->EVENTSUB_RECONNECTING = false;
      }(Kept(session, session.lifetime)),
      "EventSub reconnect");
}

QCoro::Task<> eventsub_reconnect_loop(Session& state) {
  Life life = state.lifetime.view();
  std::uint32_t n = state.EVENTSUB_RECONNECT_ATTEMPTS.load();
  while (n < kMaxReconnectAttempts) {
    ++n;
    state.EVENTSUB_RECONNECT_ATTEMPTS = n;
    const auto delay = reconnect_delay(n);
    logger()->info("🔄 [EventSub] Reconnect attempt {}/{} in {}s...", n, kMaxReconnectAttempts, delay.count());
    auto pendingSleep2 = core::clock().sleep(delay, life);
    // The result of the sleep is not needed, as the lifetime test that follows covers a sleep cut
    // short.
    co_await std::move(pendingSleep2);
    if (!life) co_return;
    if (state.EVENTSUB_CONNECTED) {
      logger()->info("✅ [EventSub] Already reconnected, stopping reconnect loop");
      state.EVENTSUB_RECONNECT_ATTEMPTS = 0;
      co_return;
    }
    if (!state.EVENTSUB_CREDENTIALS) {
      logger()->info("❌ [EventSub] No cached credentials for reconnect");
      co_return;
    }
    if (state.connecting) {
      // Its outcome shows at the next wake: connected, or another attempt is due.
      logger()->info("[EventSub] A connection attempt is already under way, waiting for it");
      // The round still uses up an attempt, so the next wait is longer and the loop stays bounded
      // even if the other attempt hangs.
      continue;
    }
    // A copy, because `attempt` assigns `EVENTSUB_CREDENTIALS` again while this call runs.
    auto credentials = *state.EVENTSUB_CREDENTIALS;
    auto trying = start_eventsub_connection(state, credentials.access_token, credentials.broadcaster_user_id,
                                            credentials.client_id, credentials.limiter);
    auto outcome = co_await std::move(trying);
    if (!life) co_return;
    // Success means connected here: both reasons to skip were ruled out above, with no wait in
    // between.
    if (outcome) {
      logger()->info("✅ [EventSub] Reconnected successfully!");
      state.EVENTSUB_RECONNECT_ATTEMPTS = 0;
      co_return;
    }
    logger()->info("❌ [EventSub] Reconnect attempt {} failed: {}", n, outcome.error().text);
  }
  logger()->info("❌ [EventSub] Max reconnect attempts ({}) reached. Manual reconnection required.",
                 kMaxReconnectAttempts);
}

void follow_reconnect(Session& state, const std::string& reconnect_url) {
  const QUrl configured(QString::fromStdString(core::endpoint("EVENTSUB")));
  const QUrl target(QString::fromStdString(reconnect_url));
  // The new URL must keep the configured scheme and host: with a wss endpoint, a ws URL is
  // ignored. Hosts compare without regard to case, while path and query may differ.
  if (!target.isValid() || target.scheme() != configured.scheme() ||
      target.host().compare(configured.host(), Qt::CaseInsensitive) != 0) {
    logger()->warn("[EventSub] Ignored a reconnect URL away from the EventSub host: {}", reconnect_url);
    return;
  }
  // One hand-over runs at a time, and without a live connection there is no reader to receive it.
  if (state.handingOver || !state.live) return;
  state.handingOver = true;
  core::spawn(
      [](Kept kept, std::shared_ptr<Connection> old, std::string url) -> QCoro::Task<> {
        // The old connection is still read during this wait, so its events go on being handled
        // until the new one has its welcome.
        auto opening = openWelcomed(std::move(url), kept.view());
        auto welcomed = co_await std::move(opening);
        if (!kept) co_return;
        // Cleared before the outcome is looked at, so a later request can be followed whether or
        // not this one worked.
        kept->handingOver = false;
        // The old connection stays in use; when it ends, the reader starts the usual reconnect.
        if (!welcomed) {
          logger()->warn("[EventSub] Could not follow the reconnect request: {}", welcomed.error().text);
          co_return;
        }
        // The item owns the new connection. If the old one cannot take it, the connection goes
        // with the item, and reconnecting is left to the old reader's cleanup.
        Connection::Item handOver{.kind = Connection::Item::Kind::HandOver};
        handOver.next = std::move(welcomed->connection);
        handOver.sessionId = std::move(welcomed->session.id);
        // Queued behind whatever the old connection delivered, so that is handled first.
        if (kept->live != old || !old->push(std::move(handOver)))
          logger()->info("[EventSub] The old connection ended before the new one was ready");
      }(Kept(state, state.lifetime), state.live, reconnect_url),
      "EventSub reconnect hand-over");
}

}  // namespace eventsub
