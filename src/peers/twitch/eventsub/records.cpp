/*
 * Decodes EventSub frames and writes the two subscription bodies. decode_frame parses the text
 * once; the welcome and event decoders then read parts of the Json kept in its Frame. Every typed
 * read goes through readAt, which applies one policy and the frame's own repeated keys.
 */
#include "peers/twitch/eventsub/records.h"

namespace eventsub {
namespace {

// Objects as Twitch sends them; only a key that a record lists may not be repeated.
constexpr core::json::ReadPolicy kFrames{core::json::ArrayForm::Refused, core::json::RepeatedKeys::Listed};

// The pointer counts from the frame's root, because the repeats come from parsing the whole text:
// an event is read at "/payload/event", not "/event".
template <class T>
core::Result<T> readAt(const Frame& frame, const Json& value, std::string pointer) {
  return core::json::Reader<T>::read(value, core::json::ReadContext{kFrames, &frame.repeated, std::move(pointer)});
}

template <class Body>
std::string body(std::string type, Body request) {
  request.type = std::move(type);
  request.version = "1";
  request.transport.method = "websocket";
  return core::json::dump(core::json::write(request));
}

}  // namespace

core::Result<Frame> decode_frame(std::string_view text) {
  auto doc = core::json::parse(text, kFrames.repeated);
  if (!doc) return core::fail(doc.error());
  Frame frame;
  // Must precede readAt, which takes the repeats from the frame; the set is still empty before
  // this.
  frame.repeated = std::move(doc->repeated);
  auto message = readAt<EventSubMessage>(frame, doc->root, "");
  if (!message) return core::fail(message.error());
  frame.message = std::move(*message);
  return frame;
}

core::Result<WelcomePayload> decode_welcome(const Frame& frame) {
  return readAt<WelcomePayload>(frame, frame.message.payload, "/payload");
}

// The result points into the frame and must not outlive it. An "event" holding null still gives a
// pointer, so it reaches the reader instead of failing as "no event".
const Json* event_of(const Frame& frame) {
  const Json& payload = frame.message.payload;
  if (!payload.is_object()) return nullptr;
  auto it = payload.find("event");
  return it == payload.end() ? nullptr : &*it;
}

core::Result<RedemptionEvent> decode_redemption(const Frame& frame) {
  const Json* event = event_of(frame);
  if (!event) return core::fail(core::ErrorKind::BadInput, "no event");
  return readAt<RedemptionEvent>(frame, *event, "/payload/event");
}

core::Result<RaidEvent> decode_raid(const Frame& frame) {
  const Json* event = event_of(frame);
  if (!event) return core::fail(core::ErrorKind::BadInput, "no event");
  return readAt<RaidEvent>(frame, *event, "/payload/event");
}

std::string redemption_subscription_body(const std::string& broadcaster_user_id, const std::string& session_id) {
  SubscriptionRequest request;
  request.condition.broadcaster_user_id = broadcaster_user_id;
  request.transport.session_id = session_id;
  return body(std::string(kRedemptionSubscription), std::move(request));
}

std::string raid_subscription_body(const std::string& broadcaster_user_id, const std::string& session_id) {
  RaidSubscriptionRequest request;
  // The target's id, so this covers raids arriving at the channel, not those it starts.
  request.condition.to_broadcaster_user_id = broadcaster_user_id;
  request.transport.session_id = session_id;
  return body(std::string(kRaidSubscription), std::move(request));
}

}  // namespace eventsub
