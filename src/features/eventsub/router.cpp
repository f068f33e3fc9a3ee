/*
 * Sorts EventSub frames by message type and carries redemptions and raids to the features that
 * react. Each frame of the connection reaches handle_eventsub_frame through the on_frame callback;
 * text enters by handle_eventsub_message, which decodes it first. A notification passes the check
 * for repeats before its event is decoded. A redemption is then offered to the redemption road,
 * the claimants and on_unclaimed in that order, ending at the first that takes it.
 */
#include "features/eventsub/router.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "features/eventsub/claimants.h"
#include "peers/twitch/eventsub/connection.h"
#include "core/clock.h"
#include "core/logging.h"

namespace eventsub {
namespace {

auto logger() { return core::log("eventsub"); }

}  // namespace

// `order_` holds the ids with their times, oldest first, and `ids_` the same ids for lookup; both
// must change together. An id exactly kWindow old is already forgotten and counts as new. A repeat
// does not renew the time, so the window runs from the first arrival.
bool RecentMessages::first(const std::string& id, core::Clock::time_point now) {
  while (!order_.empty() && now - order_.front().first >= kWindow) {
    ids_.erase(order_.front().second);
    order_.pop_front();
  }
  if (!ids_.insert(id).second) return false;
  order_.emplace_back(now, id);
  return true;
}

QCoro::Task<core::Result<>> start_eventsub_connection(Context context, std::string access_token,
                                                      std::string broadcaster_user_id, std::string client_id,
                                                      std::shared_ptr<twitch::HelixLimiter> limiter) {
  // Set before the connection starts, so that its first frame already finds a handler.
  context.eventsub.on_frame = [context](core::Result<Frame> frame) {
    return handle_eventsub_frame(context, std::move(frame));
  };
  // The cast selects the overload that takes a Session; the connection itself is made there.
  auto starting = start_eventsub_connection(static_cast<Session&>(context.eventsub), std::move(access_token),
                                            std::move(broadcaster_user_id), std::move(client_id), std::move(limiter));
  co_return co_await std::move(starting);
}

QCoro::Task<core::Result<>> handle_eventsub_message(Context context, std::string text) {
  return handle_eventsub_frame(context, decode_frame(text));
}

QCoro::Task<core::Result<>> handle_eventsub_frame(Context context, core::Result<Frame> frame) {
  if (!frame)
    co_return core::fail(core::ErrorKind::BadInput, fmt::format("Failed to parse message: {}", frame.error().text));
  const EventSubMetadata& metadata = frame->message.metadata;
  const std::string& type = metadata.message_type;

  if (type == "notification") {
    // The id is noted before the event is decoded, so a repeat is dropped whatever came of the
    // first. A message without an id cannot be compared and is handled each time.
    if (metadata.message_id && !context.eventsub.handled.first(*metadata.message_id, core::clock().now())) {
      logger()->info("[EventSub] Dropped a message already handled: {}", *metadata.message_id);
      co_return core::Result<>{};
    }
    if (!metadata.subscription_type) co_return core::Result<>{};
    if (*metadata.subscription_type == kRedemptionSubscription) {
      logger()->info("[EventSub] Got redemption notification!");
      // Checked apart from decoding, so a missing event and a malformed one give different errors.
      if (!event_of(*frame)) co_return core::fail(core::ErrorKind::BadInput, "No event in payload");
      auto event = decode_redemption(*frame);
      if (!event)
        co_return core::fail(core::ErrorKind::BadInput,
                             fmt::format("Failed to parse redemption: {}", event.error().text));
      auto routing = handle_redemption_event(context, std::move(*event));
      co_return co_await std::move(routing);
    }
    if (*metadata.subscription_type == kRaidSubscription) {
      logger()->info("[EventSub] Got incoming raid notification!");
      if (!event_of(*frame)) co_return core::fail(core::ErrorKind::BadInput, "No event in raid payload");
      auto event = decode_raid(*frame);
      if (!event)
        co_return core::fail(core::ErrorKind::BadInput,
                             fmt::format("Failed to parse raid event: {}", event.error().text));
      auto recording = handle_raid_event(context, std::move(*event));
      co_return co_await std::move(recording);
    }
    co_return core::Result<>{};
  }
  if (type == "session_keepalive") {
    logger()->debug("[EventSub] Keepalive received");
  } else if (type == "session_reconnect") {
    logger()->warn("[EventSub] Reconnect requested");
    auto session = decode_welcome(*frame);
    // A reconnect message that cannot be decoded or carries no address is only logged.
    if (session && session->session.reconnect_url) follow_reconnect(context.eventsub, *session->session.reconnect_url);
  } else if (type == "revocation") {
    logger()->warn("[EventSub] Subscription revoked");
  } else {
    logger()->debug("[EventSub] Unknown message type: {}", type);
  }
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> handle_redemption_event(Context context, RedemptionEvent event) {
  logger()->info("✨ [EventSub] Redemption: {} redeemed '{}' (reward_id: {})", event.user_name, event.reward.title,
                 event.reward.id);
  const std::string& reward_id = event.reward.id;

  // The event is passed as a copy, because the steps below still read it and `reward_id` refers
  // into it.
  auto taking = context.redemptions.take_delivered(event, context.eventsub.EVENTSUB_CREDENTIALS);
  auto taken = co_await std::move(taking);
  // After an error the claimants are not asked and no hook fires.
  if (!taken) co_return core::fail(std::move(taken.error()));
  if (*taken) co_return core::Result<>{};

  auto offering = offer_to_claimants(context.eventsub.claimants, reward_id, event.user_name, "[EventSub]");
  if (co_await std::move(offering)) {
    // Without an id there is nothing to note the redemption under.
    if (event.id) {
      auto noting = context.redemptions.note_claimed(*event.id);
      co_await std::move(noting);
    }
    co_return core::Result<>{};
  }

  // Copied so that the callable outlives the wait even if the session's own is replaced meanwhile;
  // an empty one is skipped.
  if (const auto unclaimed = context.eventsub.on_unclaimed) {
    auto firing = unclaimed(event.user_name, reward_id, event.user_input);
    co_await std::move(firing);
  }
  co_return core::Result<>{};
}

QCoro::Task<core::Result<>> handle_raid_event(Context context, RaidEvent event) {
  logger()->info("🚨 [EventSub] INCOMING RAID: {} raided with {} viewers!", event.from_broadcaster_user_name,
                 event.viewers);
  // A copy: a reaction may wait, and the list stays as it was when the raid came in.
  const auto reactions = context.eventsub.on_raid;
  for (const auto& react : reactions) {
    auto reacting = react(event);
    co_await std::move(reacting);
  }
  co_return core::Result<>{};
}

}  // namespace eventsub
