#pragma once
// Pure text work of Twitch chat: one received line read into a chat record, and the list replies
// and splitters the chat command listener uses on a viewer's text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace twitch_chat {

// One chat line as the server sent it; in memory only, never sent to the page.
struct ChatMessage {
  std::string username;               // the display name when the line carries one, else the login
  std::string login;                  // the sender's login, from the line's prefix
  std::string message;                // trimmed at both ends
  std::optional<std::string> color;   // the "color" tag as sent
  std::optional<std::string> badges;  // the "badges" tag, whole and unsplit
  std::uint64_t timestamp = 0;        // seconds since the Unix epoch when it was read
  // A "/me" line: its words are the message, and it is shown but never taken for a command.
  bool action = false;
};

// The record of a viewer's chat line, or nothing: only a line whose command (past the optional
// tags and the source) is PRIVMSG is one, whatever the text of any other line holds. The sender
// is the nick before "!" of the source, or the whole source without one. The line ends at its LF
// (a CR before it trimmed); no CR or LF reaches a field. Tag escapes are not decoded: the values
// go on as the server wrote them.
std::optional<ChatMessage> parse_privmsg(std::string_view line);

// A viewer's text with Unicode white space taken off both ends, and fully lower-cased.
using core::lowered;
using core::trimmed;

// The command word of a received line, past its tags and prefix ("PRIVMSG", "JOIN", "001").
std::string_view command_of(std::string_view line);

// Twitch refuses a chat line longer than this (counted here in UTF-16 units, which is never fewer
// than the characters Twitch counts).
inline constexpr std::size_t kLongestChatText = 500;

// One value made safe to put in an IRC line: NUL dropped and every run of CR and LF one space, so
// no text can end the line and start a command of its own.
std::string one_line(std::string_view text);
// The chat lines of one message: made one line, then cut at spaces into pieces of at most
// kLongestChatText (a word longer than that is cut where it must be). Empty pieces are left out.
std::vector<std::string> chat_lines(std::string_view text);

// "📋 Queue: 1. A | 2. B (+2 more)" for the titles of the waiting songs, first in line first.
std::string queue_reply(const std::vector<std::string>& titles);
// The command word and the rest, split at the first space only.
std::vector<std::string> split_command(std::string_view text);

}  // namespace twitch_chat
