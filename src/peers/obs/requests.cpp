/*
 * Sends requests to OBS over the session's one connection, either waiting for the answer or
 * returning once the frame is sent. A waiting request enters the link's pending table under the
 * slot's lock, then awaits its reply with the lock released, so that other requests can go out
 * meanwhile. The session is taken by reference, so the caller keeps it alive until the task ends.
 */
#include <fmt/format.h>

#include <chrono>
#include <memory>

#include "peers/obs/activity.h"
#include "peers/obs/call.h"
#include "peers/obs/link.h"
#include "peers/obs/protocol.h"

namespace obs {

core::Result<> require_connected(SharedState& state) {
  if (!state.with([](const State& obs) { return obs.connected; }))
    return core::fail(core::ErrorKind::NotConnected, "OBS is not connected");
  return {};
}

QCoro::Task<core::Result<Answer>> send_obs_request_with_response(Session& session, std::string request_type,
                                                                 std::optional<Json> request_data) {
  const auto started = SteadyClock::now();
  const std::string id = newRequestId();
  auto reply = std::make_shared<Reply>();
  std::shared_ptr<Readings> readings;  // where the request is logged, should the record go meanwhile
  {
    auto slot = session.connection.try_lock();
    if (!slot) {
      auto locking = session.connection.lock();
      slot = co_await std::move(locking);
    }
    // This copy ends with the block, as the lock does: kept through the wait, it would hold the
    // connection alive and delay the closing that ends the wait.
    std::shared_ptr<Connection> connection = *slot;
    if (!connection) co_return core::fail(core::ErrorKind::NotConnected, "OBS is not connected");
    // The table holds the only sender: when the connection goes, the wait below ends.
    Link& link = *connection->link();
    readings = link.readings;
    // Counted from the start, so time spent on the lock uses up the limit: of 5000 ms, 200 ms
    // spent there leave 4800 for the answer.
    const auto deadline = started + link.requestLimit();
    // Entered before the send, so that no answer can come before its entry; a failed send takes
    // the entry out again.
    link.pending.with([&](auto& table) { table.emplace(id, PendingRequest{ReplySender(reply), deadline}); });
    if (auto sent = connection->send(requestFrame(request_type, id, request_data)); !sent) {
      link.pending.with([&](auto& table) { table.erase(id); });
      co_return core::fail(core::ErrorKind::NotConnected, fmt::format("Failed to send request: {}", sent.error()));
    }
    link.track(deadline);
  }

  core::Result<Answer> result;
  Reply& waiting = *reply;
  switch (co_await waiting) {
    case Reply::End::Answered:
      result = Answer{std::move(reply->answer)};
      break;
    case Reply::End::TimedOut:
      result = core::fail(core::ErrorKind::TimedOut, "Request timed out");
      break;
    case Reply::End::Waiting:
    case Reply::End::Closed:
      result = core::fail(core::ErrorKind::Transport, "Response channel closed");
      break;
  }

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
  // Time-outs and closed channels are logged too; a request that failed to go out has returned
  // above without a log entry.
  note_obs_activity(readings, std::move(request_type), static_cast<std::uint64_t>(elapsed.count()));
  co_return result;
}

// Success means only that the send went through: no pending entry is made, so an error that OBS
// answers with is not reported here.
QCoro::Task<core::Result<>> send_obs_request(Session& session, std::string request_type,
                                             std::optional<Json> request_data) {
  auto slot = session.connection.try_lock();
  if (!slot) {
    auto locking = session.connection.lock();
    slot = co_await std::move(locking);
  }
  std::shared_ptr<Connection> connection = *slot;
  if (!connection) co_return core::fail(core::ErrorKind::NotConnected, "OBS is not connected");
  if (auto sent = connection->send(requestFrame(request_type, newRequestId(), request_data)); !sent)
    co_return core::fail(core::ErrorKind::NotConnected, fmt::format("Failed to send request: {}", sent.error()));
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> send(SharedState& state, std::string type, std::optional<Json> data) {
  // Only a first check: the connection can go after it, so send_obs_request looks at the slot
  // again.
  if (auto ok = require_connected(state); !ok) co_return core::fail(std::move(ok.error()));
  auto sending = send_obs_request(*state.session, std::move(type), std::move(data));
  co_return co_await std::move(sending);
}

}  // namespace obs
