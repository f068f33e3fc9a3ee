#pragma once
// The EventSub wire: the frames the server sends, the events inside notifications, and the two
// subscription bodies sent through Helix.
//
// Frames are read strictly: keys match exactly, keys a record does not list are skipped, a listed
// key that is missing, repeated in its object or of the wrong kind fails the whole record; an
// optional text reads an absent key and null alike as none. The payload is kept as it came and
// its "event" is read later, with the repeats the frame's text held still in view.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/result.h"

namespace eventsub {

using core::json::Json;

inline constexpr std::string_view kRedemptionSubscription = "channel.channel_points_custom_reward_redemption.add";
inline constexpr std::string_view kRaidSubscription = "channel.raid";

struct EventSubMetadata {
  std::string message_type;
  std::optional<std::string> subscription_type;
  // The same for a message sent again: delivery is at least once.
  std::optional<std::string> message_id;
};

struct EventSubMessage {
  EventSubMetadata metadata;
  Json payload;
};

struct SessionData {
  std::string id;
  // How long the server may stay silent before the connection counts as dead.
  std::optional<std::uint32_t> keepalive_timeout_seconds;
  // In a "session_reconnect": where the session goes on.
  std::optional<std::string> reconnect_url;
};

struct WelcomePayload {
  SessionData session;
};

struct RewardData {
  std::string id;
  std::string title;
};

struct RedemptionEvent {
  // The redemption's own id, by which the two roads that pick redemptions up tell them apart.
  std::optional<std::string> id;
  std::string broadcaster_user_id;  // read, plays no part
  std::string user_name;
  RewardData reward;
  std::optional<std::string> user_input;
  // "unfulfilled", or "fulfilled" for a reward that skips the request queue.
  std::optional<std::string> status;
};

struct RaidEvent {
  std::string from_broadcaster_user_id;
  std::string from_broadcaster_user_name;
  std::string from_broadcaster_user_login;
  std::string to_broadcaster_user_id;
  std::uint32_t viewers = 0;
};

struct SubscriptionTransport {
  std::string method;
  std::string session_id;
};
struct SubscriptionCondition {
  std::string broadcaster_user_id;
};
struct SubscriptionRequest {
  std::string type;
  std::string version;
  SubscriptionCondition condition;
  SubscriptionTransport transport;
};
struct RaidSubscriptionCondition {
  std::string to_broadcaster_user_id;
};
struct RaidSubscriptionRequest {
  std::string type;
  std::string version;
  RaidSubscriptionCondition condition;
  SubscriptionTransport transport;
};

// One frame with the places where its text repeated a key.
struct Frame {
  EventSubMessage message;
  std::set<std::pair<std::string, std::string>> repeated;
};

// The whole text as one frame; the reader's reason otherwise.
core::Result<Frame> decode_frame(std::string_view text);
core::Result<WelcomePayload> decode_welcome(const Frame& frame);
// The payload's member "event"; none when the payload is no object or has no such member.
const Json* event_of(const Frame& frame);
core::Result<RedemptionEvent> decode_redemption(const Frame& frame);
core::Result<RaidEvent> decode_raid(const Frame& frame);

// The compact bodies, keys in their fixed order, version "1", transport "websocket".
std::string redemption_subscription_body(const std::string& broadcaster_user_id, const std::string& session_id);
std::string raid_subscription_body(const std::string& broadcaster_user_id, const std::string& session_id);

}  // namespace eventsub

template <>
struct core::json::Record<eventsub::EventSubMetadata> {
  using T = eventsub::EventSubMetadata;
  static constexpr std::string_view name = "EventSubMetadata";
  static constexpr auto fields =
      std::make_tuple(field("message_type", &T::message_type), field("subscription_type", &T::subscription_type),
                      field("message_id", &T::message_id));
};

template <>
struct core::json::Record<eventsub::EventSubMessage> {
  using T = eventsub::EventSubMessage;
  static constexpr std::string_view name = "EventSubMessage";
  static constexpr auto fields = std::make_tuple(field("metadata", &T::metadata), field("payload", &T::payload));
};

template <>
struct core::json::Record<eventsub::SessionData> {
  using T = eventsub::SessionData;
  static constexpr std::string_view name = "SessionData";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("keepalive_timeout_seconds", &T::keepalive_timeout_seconds),
                      field("reconnect_url", &T::reconnect_url));
};

template <>
struct core::json::Record<eventsub::WelcomePayload> {
  using T = eventsub::WelcomePayload;
  static constexpr std::string_view name = "WelcomePayload";
  static constexpr auto fields = std::make_tuple(field("session", &T::session));
};

template <>
struct core::json::Record<eventsub::RewardData> {
  using T = eventsub::RewardData;
  static constexpr std::string_view name = "RewardData";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("title", &T::title));
};

template <>
struct core::json::Record<eventsub::RedemptionEvent> {
  using T = eventsub::RedemptionEvent;
  static constexpr std::string_view name = "RedemptionEvent";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("broadcaster_user_id", &T::broadcaster_user_id), field("user_name", &T::user_name),
      field("reward", &T::reward), field("user_input", &T::user_input), field("status", &T::status));
};

template <>
struct core::json::Record<eventsub::RaidEvent> {
  using T = eventsub::RaidEvent;
  static constexpr std::string_view name = "RaidEvent";
  static constexpr auto fields =
      std::make_tuple(field("from_broadcaster_user_id", &T::from_broadcaster_user_id),
                      field("from_broadcaster_user_name", &T::from_broadcaster_user_name),
                      field("from_broadcaster_user_login", &T::from_broadcaster_user_login),
                      field("to_broadcaster_user_id", &T::to_broadcaster_user_id), field("viewers", &T::viewers));
};

template <>
struct core::json::Record<eventsub::SubscriptionTransport> {
  using T = eventsub::SubscriptionTransport;
  static constexpr std::string_view name = "SubscriptionTransport";
  static constexpr auto fields = std::make_tuple(field("method", &T::method), field("session_id", &T::session_id));
};

template <>
struct core::json::Record<eventsub::SubscriptionCondition> {
  using T = eventsub::SubscriptionCondition;
  static constexpr std::string_view name = "SubscriptionCondition";
  static constexpr auto fields = std::make_tuple(field("broadcaster_user_id", &T::broadcaster_user_id));
};

template <>
struct core::json::Record<eventsub::SubscriptionRequest> {
  using T = eventsub::SubscriptionRequest;
  static constexpr std::string_view name = "SubscriptionRequest";
  static constexpr auto fields = std::make_tuple(field("type", &T::type), field("version", &T::version),
                                                 field("condition", &T::condition), field("transport", &T::transport));
};

template <>
struct core::json::Record<eventsub::RaidSubscriptionCondition> {
  using T = eventsub::RaidSubscriptionCondition;
  static constexpr std::string_view name = "RaidSubscriptionCondition";
  static constexpr auto fields = std::make_tuple(field("to_broadcaster_user_id", &T::to_broadcaster_user_id));
};

template <>
struct core::json::Record<eventsub::RaidSubscriptionRequest> {
  using T = eventsub::RaidSubscriptionRequest;
  static constexpr std::string_view name = "RaidSubscriptionRequest";
  static constexpr auto fields = std::make_tuple(field("type", &T::type), field("version", &T::version),
                                                 field("condition", &T::condition), field("transport", &T::transport));
};
