// The chat command listener's music commands against the loopback chat server: lines said in the
// channel reach the listener through the real reading connection and its replies are read at the
// server; song requests are looked up by the yt-dlp stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/chat_commands/store.h"
#include "features/twitch_chat/send.h"
#include "features/wordle/game.h"
#include "core/json.h"
#include "fakes/irc/server.h"
#include "fakes/youtube/server.h"
#include "features/chat_commands/state.h"
#include "features/music/state.h"
#include "features/twitch_chat/state.h"
#include "features/wordle/state.h"
#include "peers/twitch/state.h"
#include "support/support.h"
#include "support/yt_dlp_rig.h"

namespace {

using core::json::Json;
using testing_support::call;
using testing_support::waitUntil;
using Lines = std::vector<std::string>;

// Runs the music chat commands end to end. SetUp signs a streamer in, connects the program's chat
// to the loopback server and waits until both ends are up. A test then puts lines into the channel
// with say() and collects the bot's answers with replies(), which sends a line of its own as a
// fence and reads the server's log up to that line's answer. seen_ carries the place reached in
// the log from one call to the next, so each batch of answers belongs to the lines said just
// before it. queueSongs() fills the queue without any look-up.
class MusicChat : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program is a member and so already built when SetUp runs; both addresses must be in
    // place before the connect command below.
    setenv("CORVULINE_IRC_URL", irc.url().c_str(), 1);
    setenv("CORVULINE_YOUTUBE_OEMBED_URL", youtube.oembedUrl().c_str(), 1);
    // The server must know the same token that goes into the program's state. The channel is the
    // lower-case login, though the state holds the name with capitals.
    irc.addToken("t", "streamerx");
    core->record<twitch::SharedState>().with([](twitch::State& s) {
      s.access_token = "t";
      s.user_name = "StreamerX";
    });
    auto reply = call(*core, "connect_twitch_chat");
    ASSERT_TRUE(reply.ok) << reply.json;
    // The connect command's reply is not enough: the server must count one reader in the channel
    // and the bot must report itself ready, or a test's first line could come too early.
    ASSERT_TRUE(waitUntil([&] {
      return irc.readers("streamerx") == 1 && twitch_chat::bot_status(core->record<twitch_chat::SharedState>()).ready;
    }));
  }
  void TearDown() override {
    twitch_chat::forget_chat_sender_of(core->record<twitch_chat::SharedState>());
    unsetenv("CORVULINE_IRC_URL");
    unsetenv("CORVULINE_YOUTUBE_OEMBED_URL");
  }
  void say(const std::string& user, const std::string& text) {
    // The login is the display name in lower case: "Ann" speaks as ann with display-name=Ann, and
    // the answers use "Ann".
    irc.say("streamerx", QString::fromStdString(user).toLower().toStdString(), text,
            fmt::format("badges=;color=;display-name={}", user));
  }
  // The replies to the lines said since the last call: a viewer's "!poll" line always gets the
  // same refusal, and lines are handled in turn, so once it is answered the others are done.
  Lines replies() {
    say("probe", "!poll ?");
    const std::string probe = "@probe Only broadcasters/mods can create polls!";
    const std::string marker = " PRIVMSG #streamerx :";
    Lines out;
    EXPECT_TRUE(waitUntil([&] {
      Lines all;
      // The whole log is read again on each try, and what isn't a message to the channel is
      // dropped, so seen_ counts channel messages and not log lines.
      for (const auto& l : irc.log())
        if (auto at = l.find(marker); at != std::string::npos) all.push_back(l.substr(at + marker.size()));
      // The search starts behind the last fence; std::min keeps that start inside the list.
      auto at = std::find(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end(), probe);
      if (at == all.end()) return false;
      out.assign(all.begin() + static_cast<std::ptrdiff_t>(seen_), at);
      // The + 1 steps over the fence. With answers {a, b, probe} and seen_ 0, out becomes {a, b}
      // and seen_ 3; without it the next call would stop at the old fence and return nothing.
      seen_ = static_cast<std::size_t>(at - all.begin()) + 1;
      return true;
    }));
    return out;
  }
  void queueSongs(int count) {
    // Written straight into the state, so neither the look-up nor the request checks take part.
    core->record<music::SharedState>().MUSIC_STATE.with([count](music::MusicQueueState& s) {
      for (int n = 1; n <= count; ++n)
        s.queue.push_back(yt_dlp::Song{.id = fmt::format("s{}", n),
                                       .title = fmt::format("T{}", n),
                                       .artist = fmt::format("A{}", n),
                                       .requestedBy = "Cat"});
    });
  }

  // Order matters here: the tool's rig needs the home's path, and the program, declared after the
  // fakes, is destroyed before them.
  testing_support::TempHome home;
  testing_support::YtDlpRig ytDlp{home.path()};
  fakes::FakeIrc irc;
  fakes::YouTubeFake youtube;
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
  std::size_t seen_ = 0;
};

TEST_F(MusicChat, SongRequestsAreCheckedLookedUpAndAnswered) {
  say("Ann", "!sr");
  say("Ann", "!sr https://example.org/x");
  // The chat command's own link check minds the case of the host, so capitals are refused here.
  say("Ann", "!song https://YOUTU.BE/jfKfPfyJRdk");
  EXPECT_EQ(replies(), (Lines{"Usage: !sr <YouTube URL>", "Please provide a valid YouTube URL",
                              "Please provide a valid YouTube URL"}));
  EXPECT_FALSE(ytDlp.arguments()) << "nothing was looked up";

  say("Ann", "!SongRequest   https://youtu.be/jfKfPfyJRdk");
  EXPECT_EQ(replies(), Lines{"🎵 Added to queue: Lofi Beats to Divede To by Chillhop Corner (requested by Ann)"});
  // The command word matches in any case, and the blanks after it are not part of the link.
  EXPECT_EQ(ytDlp.arguments()->back(), "https://youtu.be/jfKfPfyJRdk");
  say("Bob", "!sr https://youtu.be/jfKfPfyJRdk");
  EXPECT_EQ(replies(), Lines{"❌ Couldn't add song: This song is already in the queue"});
  EXPECT_EQ(core->record<music::SharedState>().MUSIC_STATE.snapshot().queue.at(0).requestedBy, "Ann");

  // Extra words stay part of the address: no valid link, so only the site's oEmbed is asked.
  ytDlp.forgetRuns();
  say("Bob", "!sr https://youtu.be/jfKfPfyJRdk  now please ");
  EXPECT_EQ(replies(), Lines{"❌ Couldn't add song: Could not fetch video info: Video not found or is "
                             "private/unavailable. Make sure the URL is valid and the video is public."});
  EXPECT_FALSE(ytDlp.arguments());
  // The two inner blanks stay and the trailing one is cut; the id rule stops at none of these
  // words.
  EXPECT_EQ(youtube.requests("/oembed").back().params.find("url")->second,
            "https://www.youtube.com/watch?v=jfKfPfyJRdk  now please");
}

TEST_F(MusicChat, TheQueueNowPlayingAndThePlayerAnswerInChat) {
  say("Ann", "!q");
  say("Ann", "!np");
  say("Ann", "!skip");
  EXPECT_EQ(replies(), (Lines{"📋 Queue is empty", "🎵 Nothing playing right now", "⏭️ Queue is empty"}));

  queueSongs(7);
  say("Ann", "!Queue");
  // Five titles are listed and the rest counted: 7 - 5 = 2.
  EXPECT_EQ(replies(), Lines{"📋 Queue: 1. T1 | 2. T2 | 3. T3 | 4. T4 | 5. T5 (+2 more)"});
  // "!play" and "!pause" are both toggles. The first "!play" makes T1 current, the second pauses
  // it and "!pause" resumes it. "!next" then takes T2, which leaves five waiting and so no "more"
  // part.
  say("Ann", "!play");
  say("Ann", "!nowplaying");
  say("Ann", "!play");
  say("Ann", "!pause");
  say("Ann", "!next");
  say("Ann", "!queue");
  EXPECT_EQ(replies(), (Lines{"▶️ Music resumed", "🎵 Now playing: T1 by A1 (requested by Cat)",
                              "⏸️ Music paused", "▶️ Music resumed", "⏭️ Now playing: T2 by A2",
                              "📋 Queue: 1. T3 | 2. T4 | 3. T5 | 4. T6 | 5. T7"}));
}

TEST_F(MusicChat, OtherWordsGoOnAndACustomCommandAnswersFirst) {
  auto added = call(*core, "add_chat_command",
                    Json{{"trigger", "!np"},
                         {"response", "Custom np"},
                         {"description", ""},
                         {"cooldownSeconds", 0},
                         {"userCooldownSeconds", 0}}
                        .dump());
  ASSERT_TRUE(added.ok) << added.json;
  // The listener may hold a list of commands from before the new one was added.
  chat_commands::invalidate_cache(core->record<chat_commands::SharedState>());
  auto settings = wordle::get_wordle_settings(core->record<wordle::SharedState>());
  // With this trigger "!skipped" reads as "!skip" plus the guess "ped", which shows that the music
  // command wants its whole word.
  settings.trigger_command = "!skip";
  wordle::save_wordle_settings(settings, core->record<wordle::SharedState>());
  wordle::start_wordle_game(core->record<wordle::SharedState>());

  say("Ann", "!np");
  say("Ann", "!skipped");
  // "!np" gets two answers: the custom command speaks first, and the music command still follows.
  EXPECT_EQ(replies(), (Lines{"Custom np", "🎵 Nothing playing right now",
                              "@Ann Your guess 'ped' must be exactly 5 letters! (3 letters)"}));
}

}  // namespace
