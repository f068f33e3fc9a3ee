/*
 * Wraps the custom commands and the music words as steps of the chat listener. Each step passes
 * the line's text and sender to its matcher, waits for the answer and sends it through the irc
 * record. The result tells the listener whether the line is finished: false lets it go on to the
 * next step, true ends it.
 */
#include "features/chat_commands/chat_steps.h"

#include <fmt/format.h>

#include "features/chat_commands/matcher.h"
#include "features/chat_commands/music.h"
#include "features/twitch_chat/listener.h"
#include "core/logging.h"

namespace chat_commands {

namespace {

QCoro::Task<bool> customCommands(const twitch_chat::ChatMessage& line, SharedState& commands,
                                 twitch_chat::SharedState& irc) {
  // `line` is a reference and is read only before the first wait; keep it so, or copy what is
  // needed later.
  auto checking = check_command(line.message, line.username, commands);
  const auto replies = co_await std::move(checking);
  for (const auto& answer : replies) {
    core::say(fmt::format("🤖 Custom command triggered, responding: {}", answer.text));
    twitch_chat::reply_in_chat(irc, answer.text);
  }
  co_return false;
}

QCoro::Task<bool> musicCommand(const twitch_chat::ChatMessage& line, music::SharedState& music,
                               twitch_chat::SharedState& irc) {
  auto checking = check_music_command(line.message, line.username, music);
  auto answer = co_await std::move(checking);
  // Not a music word: nothing is sent and the line goes on.
  if (!answer) co_return false;
  core::say(fmt::format("🎵 Music command triggered, responding: {}", *answer));
  twitch_chat::reply_in_chat(irc, std::move(*answer));
  co_return true;
}

}  // namespace

// The step holds references, so both records must outlive it; the same goes for the music step
// below.
twitch_chat::ChatStep custom_commands_step(SharedState& commands, twitch_chat::SharedState& irc) {
  return {[&commands, &irc](const twitch_chat::ChatMessage& line, const std::string&) {
    return customCommands(line, commands, irc);
  }};
}

twitch_chat::ChatStep music_commands_step(music::SharedState& music, twitch_chat::SharedState& irc) {
  return {[&music, &irc](const twitch_chat::ChatMessage& line, const std::string&) {
    return musicCommand(line, music, irc);
  }};
}

}  // namespace chat_commands
