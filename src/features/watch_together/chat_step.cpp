/*
 * Matches a chat line against the trigger, takes the link behind it, adds it to the queue and
 * replies with the outcome. False hands the line on, true ends its route. The step keeps
 * references to both states, so they must outlive it.
 */
#include "features/watch_together/chat_step.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "features/twitch_chat/listener.h"
#include "features/watch_together/queue.h"
#include "core/logging.h"

namespace watch_together {

namespace {

template <class... Args>
void sayf(fmt::format_string<Args...> text, Args&&... args) {
  core::say(fmt::format(text, std::forward<Args>(args)...));
}

// `line` and `loweredMessage` are used after waits, so the caller must keep them alive until the
// task ends.
QCoro::Task<bool> watchLink(const twitch_chat::ChatMessage& line, const std::string& loweredMessage, State& watch,
                            twitch_chat::SharedState& irc) {
  // Normally answered at once; otherwise the read waits its turn behind earlier queue commands.
  auto settings = watch_settings_if_loaded(watch);
  if (!settings) {
    auto reading = get_watch_settings(watch);
    settings = co_await std::move(reading);
  }
  // The added space keeps a trigger "!watch" from matching "!watchlist".
  const auto prefix = twitch_chat::lowered(settings->trigger_command) + " ";
  const bool matched = loweredMessage.starts_with(prefix);
  sayf("📺 CHECK: msg='{}' trigger='{}' starts_with={}", loweredMessage, prefix, matched);
  if (!matched) co_return false;
  const auto link = twitch_chat::rest_after_trigger(line, loweredMessage, settings->trigger_command);
  if (!link || link->empty()) co_return false;
  const auto& user = line.username;
  sayf("📺 {} submitted watch URL: {}", user, *link);
  auto adding = add_to_queue(watch, *link, user, !settings->require_approval);
  const auto added = co_await std::move(adding);
  std::string answer;
  if (!added) {
    sayf("📺 Error adding to queue: {}", added.error().text);
    answer = fmt::format("@{} Could not add video: {}", user, added.error().text);
  } else if (settings->require_approval) {
    answer = fmt::format("📺 @{} Your video has been added to the queue for approval!", user);
  } else {
    answer = fmt::format("📺 @{} Added to queue! Video ID: {}", user, added->video_id);
  }
  twitch_chat::reply_in_chat(irc, std::move(answer));
  co_return true;
}

// The value is dropped: the read is made for its effect, since loading the record also publishes
// the settings that watch_settings_if_loaded returns.
QCoro::Task<> readSettings(State& watch) {
  auto reading = get_watch_settings(watch);
  co_await std::move(reading);
}

}  // namespace

twitch_chat::ChatStep watch_link_step(State& watch, twitch_chat::SharedState& irc) {
  return {[&watch, &irc](const twitch_chat::ChatMessage& line, const std::string& loweredMessage) {
            return watchLink(line, loweredMessage, watch, irc);
          },
          [&watch] { return readSettings(watch); }};
}

}  // namespace watch_together
