#pragma once
// The obs-websocket 5 wire format as this client speaks it: the event subscriptions it identifies
// with, OBS's own close codes, request ids, Request frames, and the op and payload of a frame that
// was read. The authentication string and the Identify frame are declared in connection.h.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace obs {

using core::json::Json;

// Scenes for the scene on air, whoever switched it (another client, a hotkey, the streamer in OBS);
// Outputs for the stream, recording and replay-buffer states the page follows; InputVolumeMeters
// (not part of obs-websocket's "All") for the mixer's meters.
inline constexpr std::uint32_t kScenesSubscription = 1u << 2;
inline constexpr std::uint32_t kOutputsSubscription = 1u << 6;
inline constexpr std::uint32_t kInputVolumeMetersSubscription = 1u << 16;
inline constexpr std::uint32_t kEventSubscriptions =
    kScenesSubscription | kOutputsSubscription | kInputVolumeMetersSubscription;
inline constexpr const char* kSubprotocol = "obswebsocket.json";

// obs-websocket's own close codes: 4009 a refused password, 4011 a session OBS ended and asks
// clients not to resume by themselves.
inline constexpr int kAuthenticationFailed = 4009;
inline constexpr int kSessionInvalidated = 4011;
inline bool isObsCloseCode(int code) { return code >= 4000 && code < 5000; }

// A version 4 UUID. Request ids only have to differ, so they come from the fast seeded generator
// rather than from the system's entropy on every request.
std::string newRequestId();

// The Request frame as text, written straight out: its fixed members need no JSON object.
QString requestFrame(const std::string& type, const std::string& id, const std::optional<Json>& data);

// The op and the payload of a frame that was read.
struct Frame {
  std::int64_t op = 0;
  Json d;
};

// The op and the payload of a parsed frame, the payload moved out of it; nullopt when it is no
// frame.
std::optional<Frame> takeFrame(Json& parsed);

}  // namespace obs
