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

template <class Entry, class Count>
std::optional<std::string> boardReply(const std::vector<Entry>& board, std::string_view frame, Count count) {
  if (board.empty()) return std::nullopt;
  std::vector<std::string> items;
  for (std::size_t i = 0; i < board.size() && i < 5; ++i)
    items.push_back(fmt::format("{}. {} ({})", board[i].rank, board[i].user_name, count(board[i])));
  return fmt::format(fmt::runtime(frame), joined(items));
}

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

std::optional<ChatMessage> parse_privmsg(std::string_view line) {
  if (line.find("PRIVMSG") == std::string_view::npos) return std::nullopt;
  ChatMessage out;
  std::optional<std::string> displayName;
  std::string_view rest = line;
  if (line.starts_with('@')) {
    if (auto space = line.find(' '); space != std::string_view::npos) {
      std::string_view tags = line.substr(1, space - 1);
      rest = line.substr(space + 1);
      while (true) {
        auto end = tags.find(';');
        auto piece = tags.substr(0, end);
        if (auto eq = piece.find('='); eq != std::string_view::npos) {
          auto key = piece.substr(0, eq);
          auto value = piece.substr(eq + 1);
          if (!value.empty()) {
            if (key == "color") out.color = std::string(value);
            else if (key == "badges") out.badges = std::string(value);
            else if (key == "display-name") displayName = std::string(value);
          }
        }
        if (end == std::string_view::npos) break;
        tags.remove_prefix(end + 1);
      }
    }
  }
  std::string_view login = rest.substr(0, rest.find('!'));
  while (login.starts_with(':')) login.remove_prefix(1);
  out.login = std::string(login);
  out.username = displayName ? *displayName : out.login;

  auto command = rest.find("PRIVMSG");
  if (command == std::string_view::npos) return std::nullopt;
  auto after = rest.substr(command + 7);
  if (auto colon = after.find(':'); colon != std::string_view::npos) out.message = trimmed(after.substr(colon + 1));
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

std::optional<std::string> leaderboard_reply(const std::vector<wordle::LeaderboardEntry>& board) {
  return boardReply(board, "🏆 Leaderboard: {}", [](const auto& e) { return e.wins; });
}

std::optional<std::string> loserboard_reply(const std::vector<wordle::LoserEntry>& board) {
  return boardReply(board, "💩 Biggest Losers: {}", [](const auto& e) { return e.losses; });
}

std::vector<std::string> split_command(std::string_view text) {
  auto space = text.find(' ');
  if (space == std::string_view::npos) return {std::string(text)};
  return {std::string(text.substr(0, space)), std::string(text.substr(space + 1))};
}

}  // namespace twitch_chat
