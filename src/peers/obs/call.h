#pragma once
// One OBS request the way every command makes it: the connection checked, the request sent, the
// answer's status judged and its "responseData" read as a record (see readings.h).
#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <utility>

#include "peers/obs/connection.h"
#include "peers/obs/readings.h"
#include "peers/obs/state.h"
#include "core/logging.h"
#include "core/result.h"

namespace obs {

// Fails with "OBS is not connected" when the session has no connection. The session must outlive
// the call.
template <class Response = NoData>
QCoro::Task<core::Result<Response>> call(Session& session, std::string type, std::optional<Json> data = std::nullopt,
                                         StatusCheck check = {}) {
  auto sending = send_obs_request_with_response(session, type, std::move(data));
  auto answer = co_await std::move(sending);
  if (!answer) co_return core::fail(std::move(answer.error()));
  // Rendered only when someone reads it: most answers pass without. The logger is looked up once:
  // finding it by name on every answer costs a lock and a hash.
  static const auto logger = core::log("obs");
  if (logger->should_log(spdlog::level::debug)) logger->debug("{} response: {}", type, core::json::dump(answer->data));
  co_return read_answer<Response>(answer->data, check);
}

// The same for a command given the state record: its connected flag is looked at first.
template <class Response = NoData>
QCoro::Task<core::Result<Response>> call(SharedState& state, std::string type, std::optional<Json> data = std::nullopt,
                                         StatusCheck check = {}) {
  if (auto ok = require_connected(state); !ok) co_return core::fail(std::move(ok.error()));
  auto calling = call<Response>(*state.session, std::move(type), std::move(data), check);
  co_return co_await std::move(calling);
}

// Sends a request without waiting for OBS's answer, for commands given the state record.
QCoro::Task<core::Result<>> send(SharedState& state, std::string type, std::optional<Json> data = std::nullopt);

}  // namespace obs
