#pragma once
// The socket of a session's OBS connection and what the connection record and its reader share: the
// waiting requests and their one deadline sweep, when OBS was last heard from, and whether we let
// the connection go ourselves. Also the handshake with what follows it, for a connect and for a
// reconnection after a lost connection.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "peers/obs/connection.h"
#include "core/logging.h"

namespace obs {

using SteadyClock = std::chrono::steady_clock;

class Link {
 public:
  Link(QWebSocket* socket, SharedState& state, EventSink emit)
      : socket(socket),
        state(&state),
        session(state.session),
        readings(state.readings),
        emit(std::move(emit)),
        lastHeard(SteadyClock::now()) {
    sweep_.setSingleShot(true);
    sweep_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sweep_, &QTimer::timeout, [this] { sweepNow(); });
  }

  QPointer<QWebSocket> socket;
  SharedState* state;
  // The session whose slot holds this link's connection; not owned, for the slot owns the link.
  std::weak_ptr<Session> session;
  // The record's meters and request log, kept by the reader and the requests that outlive it.
  std::shared_ptr<Readings> readings;
  EventSink emit;
  PendingTable pending;
  SteadyClock::time_point lastHeard;
  bool released = false;

  std::chrono::milliseconds requestLimit() const {
    return state->with([](const State& obs) { return obs.limits.request; });
  }

  // Makes sure the sweep comes by the time this deadline falls due.
  void track(SteadyClock::time_point deadline) {
    if (!sweep_.isActive() || deadline < sweepDue_) arm(deadline);
  }

  // We let the connection go: nothing is swept any more, and the calls still waiting see their
  // channel closed.
  void release() {
    released = true;
    sweep_.stop();
    auto waiting = pending.with([](auto& table) { return std::exchange(table, {}); });
    waiting.clear();
  }

 private:
  void arm(SteadyClock::time_point due) {
    sweepDue_ = due;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - SteadyClock::now());
    sweep_.start(std::max(wait, std::chrono::milliseconds(0)));
  }

  // The one deadline sweep of the connection: ends the requests whose time ran out and then asks
  // with a ping whether OBS is still there. When nothing at all comes back within the silence
  // bound, not even the pong, the connection is gone.
  void sweepNow() {
    if (released) return;
    const auto now = SteadyClock::now();
    std::vector<ReplySender> expired;
    auto next = SteadyClock::time_point::max();
    pending.with([&](auto& table) {
      for (auto it = table.begin(); it != table.end();) {
        if (it->second.deadline <= now) {
          expired.push_back(std::move(it->second.sender));
          it = table.erase(it);
        } else {
          next = std::min(next, it->second.deadline);
          ++it;
        }
      }
    });
    if (probe_ && lastHeard > *probe_) probe_.reset();
    if (probe_ && now >= *probe_ + silence()) {
      core::log("obs")->warn("OBS sent nothing for {} ms, not even an answer to a ping; the connection is gone",
                             std::chrono::duration_cast<std::chrono::milliseconds>(now - lastHeard).count());
      for (auto& sender : expired) sender.expire();
      if (socket) socket->abort();
      return;
    }
    if (!expired.empty() && !probe_ && socket) {
      probe_ = now;
      socket->ping();
    }
    if (probe_) next = std::min(next, *probe_ + silence());
    if (next != SteadyClock::time_point::max()) arm(next);
    for (auto& sender : expired) sender.expire();
  }

  std::chrono::milliseconds silence() const {
    return state->with([](const State& obs) { return obs.limits.silence; });
  }

  QTimer sweep_;
  SteadyClock::time_point sweepDue_;
  std::optional<SteadyClock::time_point> probe_;  // when the unanswered ping went out
};

class Connection {
 public:
  explicit Connection(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ~Connection() {
    link_->release();
    QWebSocket* socket = link_->socket.data();
    if (!socket) return;
    if (socket->state() == QAbstractSocket::UnconnectedState) {
      socket->deleteLater();
      return;
    }
    // The socket goes once the close handshake is over; a peer that never answers the close is cut.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(1000, socket, [socket] { socket->abort(); });
    QTimer::singleShot(3000, socket, [socket] { socket->deleteLater(); });
    socket->close();
  }

  const std::shared_ptr<Link>& link() const { return link_; }

  // Writes one text frame; the error is the client's description.
  core::Result<> send(const QString& text) {
    QWebSocket* socket = link_->socket.data();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return core::fail("the WebSocket is closed");
    if (socket->sendTextMessage(text) <= 0) return core::fail(socket->errorString().toStdString());
    return {};
  }

 private:
  std::shared_ptr<Link> link_;
};

// The handshake and what follows it, for a connect and for a reconnection alike: the connection
// stored (closing the one it replaces), the state marked connected, the page told, the settings
// member kept. A reconnection passes its generation and stores nothing once that is not current.
QCoro::Task<core::Result<>> establish(OBSConnectionConfig config, SharedState& state, EventSink emit,
                                      std::optional<std::uint64_t> generation);

}  // namespace obs
