/*
 * Runs one coroutine that takes parsed chat lines from a broadcast subscription and offers each to
 * the steps of `irc.route` in order until one claims it. The steps' `prepare` hooks are awaited
 * once, before the first line is read, so the route has to be filled before the listener is
 * spawned. Replies go through `reply_in_chat` to the sender's outbox. `irc` may disappear during
 * any wait, so the loop tests it after each one.
 */
#include "features/twitch_chat/listener.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "features/twitch/chat_polls.h"
#include "features/twitch_chat/send.h"
#include "peers/twitch/state.h"
#include "core/async.h"
#include "core/lifetime.h"
#include "core/logging.h"
#include "core/text.h"

namespace twitch_chat {

namespace {

template <class... Args>
void say(fmt::format_string<Args...> text, Args&&... args) {
  core::say(fmt::format(text, std::forward<Args>(args)...));
}

QCoro::Task<> listen(ChatBroadcast::Subscription subscription, core::Kept<SharedState> irc) {
  say("🎯 Chat command listener STARTED - listening for !guess, !watch, and other commands");
  // What the steps read (the watch-together queue's file, say) is read now, off the event loop,
  // so that lines find it without a wait.
  const auto route = irc->route;
  for (const auto& step : route) {
    if (!step.prepare) continue;
    auto preparing = step.prepare();
    co_await std::move(preparing);
    if (!irc) co_return;
  }
  while (true) {
    auto pendingNext = subscription.next();
    auto next = co_await std::move(pendingNext);
    if (!irc) co_return;
    // Tested before the closed check, so lines lost just before the broadcast closed are still
    // reported.
    if (const auto lost = subscription.takeLagged()) say("⚠️ Wordle listener lagged {} messages", lost);
    if (!next) break;
    say("🔔 LISTENER received: '{}' from {}", next->message, next->username);
    // The program's own replies come back on the reading connection: answering them could answer
    // itself without end (a custom command whose reply starts with its own trigger).
    if (take_own_line(*irc, next->login, next->message)) continue;
    auto routing = route_chat_line(std::move(*next), *irc);
    co_await std::move(routing);
    if (!irc) co_return;
  }
  say("🎮 Wordle listener stopped (channel closed)");
}

// Both text references belong to the frame of `route_chat_line`, which awaits this task before
// going on.
QCoro::Task<bool> pollsAndPredictions(const ChatMessage& line, const std::string& loweredMessage, SharedState& irc,
                                      twitch::SharedState& session) {
  // The trailing space is part of the trigger: a bare "!poll" arrives trimmed, matches neither
  // entry and passes to the next step.
  static const std::array<std::pair<std::string, twitch::ChatVote>, 2> kinds = {
      std::pair{std::string("!poll "), twitch::ChatVote::Poll},
      std::pair{std::string("!predict "), twitch::ChatVote::Prediction}};
  for (const auto& [prefix, kind] : kinds) {
    auto rest = rest_after_trigger(line, loweredMessage, prefix);
    if (!rest) continue;
    auto answering =
        twitch::answer_chat_vote(session.helix_limiter, kind, line.username, line.badges, std::move(*rest));
    auto answer = co_await std::move(answering);
    reply_in_chat(irc, std::move(answer));
    co_return true;
  }
  co_return false;
}

}  // namespace

void spawn_chat_command_listener(ChatBroadcast::Subscription subscription, SharedState& irc) {
  core::spawn(listen(std::move(subscription), core::keep(irc)), "chat command listener");
}

QCoro::Task<> route_chat_line(ChatMessage line, SharedState& irc) {
  const auto loweredMessage = lowered(line.message);
  // A copy: a step may wait, and the route stays as it was when the line came in.
  const auto route = irc.route;
  for (const auto& step : route) {
    auto taking = step.take(line, loweredMessage);
    // True means the step claimed the line and ends the route; false offers it to the next step.
    if (co_await std::move(taking)) co_return;
  }
}

void reply_in_chat(const SharedState& irc, std::string text) { post_chat_message(irc.sender, std::move(text)); }

std::optional<std::string> rest_after_trigger(const ChatMessage& line, const std::string& loweredMessage,
                                              const std::string& trigger) {
  if (!loweredMessage.starts_with(lowered(trigger))) return std::nullopt;
  const auto cut = trigger.size();
  const auto& message = line.message;
  // `substr` would throw past the end; a cut exactly at the end is allowed and gives an empty
  // text.
  if (cut > message.size()) return std::nullopt;
  // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut there would split it: in "é"
  // (C3 A9), A9 & C0 is 80.
  if (cut < message.size() && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) return std::nullopt;
  return trimmed(std::string_view(message).substr(cut));
}

// The step holds plain references, so both records must outlive it and its running tasks.
ChatStep polls_and_predictions_step(SharedState& irc, twitch::SharedState& session) {
  return {[&irc, &session](const ChatMessage& line, const std::string& loweredMessage) {
    return pollsAndPredictions(line, loweredMessage, irc, session);
  }};
}

}  // namespace twitch_chat
