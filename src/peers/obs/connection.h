#pragma once
// The obs-websocket 5 connection of a state record's session (slot.h): the Hello / Identify /
// Identified handshake, requests matched to their answers by request id, the reader that routes
// answers and fills the audio levels, and disconnecting. Every OBS operation of the system sends
// through the two send functions here.
// The wire format is in protocol.h, the socket with its reader and healing in link.h and link.cpp,
// the requests in requests.cpp, the two commands in connection.cpp.
#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "peers/obs/state.h"
#include "peers/obs/slot.h"
#include "core/async.h"
#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"

class QWebSocket;

namespace obs {

using core::json::Json;

// The `config` argument of connect_obs.
struct OBSConnectionConfig {
  std::string host;
  std::uint16_t port = 4455;
  std::optional<std::string> password;
};

// One frame in either direction.
struct OBSMessage {
  std::int32_t op = 0;
  Json d;
};

// One JSON value as a coroutine's result. (g++ 12 cannot instantiate a coroutine returning
// std::expected<Json, ...>: the comparison operators of std::expected recurse into Json's.)
struct Answer {
  Json data;
};

// Where one waiting request learns how its wait ended: OBS's answer, the end of its time, or the
// connection gone (its sender dropped unanswered). Main thread only, like every OBS call: no lock,
// and one allocation per request.
struct Reply {
  enum class End { Waiting, Answered, TimedOut, Closed };
  End end = End::Waiting;
  Json answer;
  std::coroutine_handle<> waiter;

  struct Awaiter {
    Reply* reply;
    bool await_ready() const { return reply->end != End::Waiting; }
    void await_suspend(std::coroutine_handle<> h) { reply->waiter = h; }
    End await_resume() const { return reply->end; }
  };
  Awaiter operator co_await() { return Awaiter{this}; }
};

// The sending side of one Reply, held by the table of waiting requests. Dropped without an answer
// or a time-out, it ends the wait with Closed.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<Reply> reply) : reply_(std::move(reply)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      finish(Reply::End::Closed, false);
      reply_ = std::move(other.reply_);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { finish(Reply::End::Closed, false); }

  // The caller runs on inside this call, as it would from a bare socket's signal: an answer costs
  // no extra turn of the event loop.
  void answer(Json d) {
    if (reply_ && reply_->end == Reply::End::Waiting) reply_->answer = std::move(d);
    finish(Reply::End::Answered, true);
  }
  // The caller runs on from the event loop.
  void expire() { finish(Reply::End::TimedOut, false); }

 private:
  void finish(Reply::End end, bool inlined) {
    auto reply = std::move(reply_);
    if (!reply || reply->end != Reply::End::Waiting) return;
    reply->end = end;
    auto waiter = std::exchange(reply->waiter, nullptr);
    if (!waiter) return;
    if (inlined) waiter.resume();
    else core::post([waiter] { waiter.resume(); });
  }
  std::shared_ptr<Reply> reply_;
};

// One request waiting for its answer.
struct PendingRequest {
  ReplySender sender;
  std::chrono::steady_clock::time_point deadline;
};

// Requests that wait for their answer, by request id.
using PendingTable = core::Guarded<std::unordered_map<std::string, PendingRequest>>;

// What the socket delivers, queued in the order it arrived; see link.cpp.
class Inbox;

// What the connection record and its reader share: the socket, the waiting requests and their one
// deadline sweep, when OBS was last heard from, and whether we let the connection go ourselves.
class Link;

// The live connection (defined in link.h). Releasing the last reference closes the
// socket and ends the calls still waiting on it with "Response channel closed".
class Connection;

// base64(sha256(base64(sha256(password + salt)) + challenge)), as obs-websocket 5 defines it.
std::string generate_auth(const std::string& password, const std::string& salt, const std::string& challenge);

// The Identify frame: rpcVersion 1, the authentication string when OBS asked for one, and the
// Scenes, Outputs and InputVolumeMeters subscriptions.
Json identify_frame(const std::optional<std::string>& authentication);

// Where the connection hands the events it sends to the page: a name and its payload.
using EventSink = std::function<void(std::string name, Json payload)>;

// The page's event for the link itself: {"connected", "reconnecting"}, and "error" with the reason
// when the link ended for a reason the streamer has to act on (a refused password).
inline constexpr const char* kConnectionEvent = "obs-connection-changed";

// The page's event for the scene OBS put on air, whoever switched it: {"sceneName"}.
inline constexpr const char* kSceneEvent = "obs-scene-changed";

// Starts the reader of one connection: it routes answers to the waiting calls of `link`, writes
// the audio levels into the link's record, and hands OBS's output state changes to the link's sink as
// "obs-output-state-changed" ({"output": "stream" | "record" | "replay_buffer", "active",
// "state": OBS's outputState}) and the scene put on air as "obs-scene-changed", until the stream ends. An end we did not ask for is a lost
// connection: see link.cpp.
void spawn_reader(std::shared_ptr<Inbox> inbox, std::shared_ptr<Link> link);

// Sends a request on the session's connection and waits at most 5 seconds for its answer; the
// result is the answer's "d" object, whatever its status. The session must outlive the wait.
// The error's kind tells whether OBS may have acted on the request: NotConnected ("OBS is not
// connected", "Failed to send request: ...") for one that never left; TimedOut ("Request timed
// out") and Transport ("Response channel closed", the connection gone mid-request) for one that
// went out and got no answer.
QCoro::Task<core::Result<Answer>> send_obs_request_with_response(Session& session, std::string request_type,
                                                                 std::optional<Json> request_data = std::nullopt);
// Sends a request without waiting for its answer.
QCoro::Task<core::Result<>> send_obs_request(Session& session, std::string request_type,
                                             std::optional<Json> request_data = std::nullopt);

// OBS's status code for a request naming a scene, source or item that does not exist.
inline constexpr int kResourceNotFound = 600;

// Drops the record's connection and stops reconnecting for it, so that neither outlives it; for
// the owner of the record as it goes. Leaves a connection that is in use at this moment alone.
void forget_connection_of(const SharedState& state);

// The wait before reconnection attempt `attempt` (1 for the first): 1, 2, 4 ... seconds, at most 30.
std::chrono::seconds reconnect_delay(int attempt);

// The text of a handshake that OBS ended by closing the socket with `code` and `reason`, after
// `ended` (the text for a stream that simply ended); empty when the code is not one of OBS's own.
std::string close_text(int code, const std::string& reason, const std::string& ended);

// The check that opens every OBS command taking the application state.
core::Result<> require_connected(SharedState& state);

}  // namespace obs

template <>
struct core::json::Codec<obs::Answer> {
  static core::Result<obs::Answer> read(const Json& v) { return obs::Answer{v}; }
  static Json write(const obs::Answer& v) { return v.data; }
  static std::string expected() { return "any valid JSON value"; }
};

template <>
struct core::json::Record<obs::OBSConnectionConfig> {
  using T = obs::OBSConnectionConfig;
  static constexpr std::string_view name = "OBSConnectionConfig";
  static constexpr auto fields =
      std::make_tuple(field("host", &T::host), field("port", &T::port), field("password", &T::password));
};

template <>
struct core::json::Record<obs::OBSMessage> {
  using T = obs::OBSMessage;
  static constexpr std::string_view name = "OBSMessage";
  static constexpr auto fields = std::make_tuple(field("op", &T::op), field("d", &T::d));
};
