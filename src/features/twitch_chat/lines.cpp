#include "features/twitch_chat/lines.h"

#include <QString>

#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace twitch_chat {

namespace {

std::uint64_t secondsNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, " | ")); }

}  // namespace

std::string_view command_of(std::string_view line) {
  auto skipWord = [&line] {
    auto space = line.find(' ');
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  };
  if (line.starts_with('@')) skipWord();
  if (line.starts_with(':')) skipWord();
  return line.substr(0, line.find_first_of(" \r\n"));
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') continue;
    if (c != '\r' && c != '\n') {
      out.push_back(c);
      continue;
    }
    while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n' || text[i + 1] == '\0')) ++i;
    out.push_back(' ');
  }
  return out;
}

std::vector<std::string> chat_lines(std::string_view text) {
  const auto whole = one_line(text);
  QString rest = QString::fromUtf8(whole.data(), static_cast<qsizetype>(whole.size()));
  const auto limit = static_cast<qsizetype>(kLongestChatText);
  std::vector<std::string> out;
  auto keep = [&out](const QString& piece) {
    if (!piece.trimmed().isEmpty()) out.push_back(piece.toStdString());
  };
  while (rest.size() > limit) {
    // The last space that leaves a piece within the limit; the space itself goes with neither.
    const auto space = rest.lastIndexOf(QLatin1Char(' '), limit);
    if (space > 0) {
      keep(rest.left(space));
      rest = rest.mid(space + 1);
      continue;
    }
    // No space to cut at: cut inside the word, never between the halves of a surrogate pair.
    auto cut = limit;
    if (rest.at(cut - 1).isHighSurrogate()) --cut;
    keep(rest.left(cut));
    rest = rest.mid(cut);
  }
  keep(rest);
  return out;
}

namespace {

// The next space-separated word of an IRC line, taken off its front; spaces before it are skipped.
std::string_view takeWord(std::string_view& rest) {
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  const auto space = rest.find(' ');
  const auto word = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  return word;
}

// A text a viewer cannot make into more than one line of the store: a lone CR (or NUL) left
// inside the line becomes a space, as in every line this program writes.
std::string storedText(std::string_view text, bool hasBreak) { return hasBreak ? one_line(text) : std::string(text); }

}  // namespace

std::optional<ChatMessage> parse_privmsg(std::string_view line) {
  // One line ends at its LF, with the CR before it; a CR anywhere else ends nothing.
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const bool hasBreak = line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos;

  std::string_view rest = line;
  std::string_view tags;
  if (rest.starts_with('@')) {
    rest.remove_prefix(1);
    tags = takeWord(rest);
  }
  // Only a viewer's line has a source; the server's own lines (and a line of tags alone) do not
  // make a chat message, whatever their text holds.
  if (!rest.starts_with(':')) return std::nullopt;
  const auto source = takeWord(rest);
  if (takeWord(rest) != "PRIVMSG") return std::nullopt;

  ChatMessage out;
  std::optional<std::string_view> displayName;
  while (!tags.empty()) {
    const auto end = tags.find(';');
    const auto piece = tags.substr(0, end);
    if (auto eq = piece.find('='); eq != std::string_view::npos) {
      const auto key = piece.substr(0, eq);
      const auto value = piece.substr(eq + 1);
      if (!value.empty()) {
        if (key == "color") out.color = storedText(value, hasBreak);
        else if (key == "badges") out.badges = storedText(value, hasBreak);
        else if (key == "display-name") displayName = value;
      }
    }
    if (end == std::string_view::npos) break;
    tags.remove_prefix(end + 1);
  }
  // The nick before "!", or the whole source when it has none.
  std::string_view login = source.substr(0, source.find('!'));
  while (login.starts_with(':')) login.remove_prefix(1);
  out.login = storedText(login, hasBreak);
  out.username = displayName ? storedText(*displayName, hasBreak) : out.login;

  // The text after the channel; "/me" comes wrapped as a CTCP ACTION, whose words are the line.
  std::string_view text;
  if (auto colon = rest.find(':'); colon != std::string_view::npos) text = rest.substr(colon + 1);
  constexpr std::string_view kAction =
      "\x01"
      "ACTION";
  if (text.starts_with(kAction) &&
      (text.size() == kAction.size() || text[kAction.size()] == ' ' || text[kAction.size()] == '\x01')) {
    out.action = true;
    text.remove_prefix(kAction.size());
    if (text.ends_with('\x01')) text.remove_suffix(1);
  }
  out.message = trimmed(storedText(text, hasBreak));
  out.timestamp = secondsNow();
  return out;
}

std::string queue_reply(const std::vector<std::string>& titles) {
  if (titles.empty()) return "📋 Queue is empty";
  std::vector<std::string> items;
  for (std::size_t i = 0; i < titles.size() && i < 5; ++i) items.push_back(fmt::format("{}. {}", i + 1, titles[i]));
  std::string more = titles.size() > 5 ? fmt::format(" (+{} more)", titles.size() - 5) : "";
  return fmt::format("📋 Queue: {}{}", joined(items), more);
}

std::vector<std::string> split_command(std::string_view text) {
  auto space = text.find(' ');
  if (space == std::string_view::npos) return {std::string(text)};
  return {std::string(text.substr(0, space)), std::string(text.substr(space + 1))};
}

}  // namespace twitch_chat
