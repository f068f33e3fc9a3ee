/*
 * Answers the music words of chat. The first word of the line is looked up in a fixed table that
 * maps several spellings to one verb, and the verb picks a call into the music queue. The reply is
 * built from the state or result that this call returns. A line whose first word is not in the
 * table gives no value, which tells the caller that it was not a music command.
 */
#include "features/chat_commands/music.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "features/music/queue.h"
#include "core/text.h"

namespace chat_commands {
namespace {

enum class Verb { Queue, Request, Skip, Toggle, NowPlaying };

// The words must be lower case, since the typed word is lowered before it is compared. The array
// size must equal the number of entries: an unfilled entry would be an empty word, and that would
// match an empty line.
constexpr std::array<std::pair<std::string_view, Verb>, 12> kWords = {{
    {"!q", Verb::Queue},
    {"!queue", Verb::Queue},
    {"!sr", Verb::Request},
    {"!song", Verb::Request},
    {"!songrequest", Verb::Request},
    {"!skip", Verb::Skip},
    {"!next", Verb::Skip},
    {"!play", Verb::Toggle},
    {"!pause", Verb::Toggle},
    {"!np", Verb::NowPlaying},
    {"!playing", Verb::NowPlaying},
    {"!nowplaying", Verb::NowPlaying},
}};

// How many queued titles the queue's reply names.
constexpr std::size_t kListed = 5;

// Seven queued songs give the first five as "1. A | 2. B | ..." and then " (+2 more)"; with five
// or fewer the ending is left out.
std::string queueReply(const music::MusicQueueState& state) {
  if (state.queue.empty()) return "📋 Queue is empty";
  std::string listed;
  for (std::size_t i = 0; i < state.queue.size() && i < kListed; ++i)
    listed += fmt::format("{}{}. {}", i ? " | " : "", i + 1, state.queue[i].title);
  const auto more = state.queue.size() > kListed ? fmt::format(" (+{} more)", state.queue.size() - kListed) : "";
  return fmt::format("📋 Queue: {}{}", listed, more);
}

QCoro::Task<std::string> request(std::string link, std::string user, music::SharedState& music) {
  if (link.empty()) co_return "Usage: !sr <YouTube URL>";
  // Answers a plain mistake without calling the music module. add_song_to_queue can still refuse
  // the link, and its error text then becomes the reply.
  if (link.find("youtube.com") == std::string::npos && link.find("youtu.be") == std::string::npos)
    co_return "Please provide a valid YouTube URL";
  // The link is moved, but `user` is copied because the reply names it afterwards.
  auto adding = music::add_song_to_queue(std::move(link), user, music);
  auto added = co_await std::move(adding);
  if (!added) co_return fmt::format("❌ Couldn't add song: {}", added.error().text);
  co_return fmt::format("🎵 Added to queue: {} by {} (requested by {})", added->title, added->artist, user);
}

}  // namespace

QCoro::Task<std::optional<std::string>> check_music_command(std::string message, std::string user_name,
                                                            music::SharedState& music) {
  const auto space = message.find(' ');
  const auto word = core::lowered(std::string_view(message).substr(0, space));
  const auto argument =
      space == std::string::npos ? std::string() : core::trimmed(std::string_view(message).substr(space + 1));
  // The whole word has to be equal, so "!songs" is not taken for "!song".
  const auto* found =
      std::find_if(kWords.begin(), kWords.end(), [&](const auto& entry) { return entry.first == word; });
  if (found == kWords.end()) co_return std::nullopt;

  // Each case has its own braces because a jump to a later label may not cross the initialised
  // locals of an earlier one.
  switch (found->second) {
    case Verb::Queue: {
      auto reading = music::get_music_state(music);
      co_return queueReply(co_await std::move(reading));
    }
    case Verb::Request: {
      auto requesting = request(argument, std::move(user_name), music);
      co_return co_await std::move(requesting);
    }
    case Verb::Skip: {
      auto skipping = music::skip_song(music);
      const auto state = co_await std::move(skipping);
      // This is the state after the skip, so no current song means that nothing was left to move
      // on to.
      if (!state.currentSong) co_return "⏭️ Queue is empty";
      co_return fmt::format("⏭️ Now playing: {} by {}", state.currentSong->title, state.currentSong->artist);
    }
    case Verb::Toggle: {
      auto toggling = music::toggle_playback(music);
      const auto state = co_await std::move(toggling);
      // All the words for this verb flip playback; the reply follows the resulting state, not the
      // word typed.
      co_return state.isPlaying ? "▶️ Music resumed" : "⏸️ Music paused";
    }
    case Verb::NowPlaying: {
      auto reading = music::get_music_state(music);
      const auto state = co_await std::move(reading);
      if (!state.currentSong) co_return "🎵 Nothing playing right now";
      const auto& song = *state.currentSong;
      co_return fmt::format("🎵 Now playing: {} by {} (requested by {})", song.title, song.artist, song.requestedBy);
    }
  }
  // The cases above all return, so this serves only a value outside the enum.
  co_return std::nullopt;
}

}  // namespace chat_commands
