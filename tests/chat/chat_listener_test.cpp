// The chat command listener against the loopback chat server, on the test clock: lines said in
// the channel reach it through the real reading connection, and its replies are read where they
// arrive, at the server. Polls and predictions go to the Twitch fake, or to a bare HTTP listener
// that keeps each request as it came (and can leave it unanswered).
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/chat/store.h"
#include "features/chat_commands/store.h"
#include "features/chess/game.h"
#include "peers/settings.h"
#include "peers/twitch/api.h"
#include "features/twitch/chat_polls.h"
#include "features/twitch_chat/listener.h"
#include "features/twitch_chat/send.h"
#include "features/wordle/boards.h"
#include "features/wordle/game.h"
#include "core/clock.h"
#include "core/json.h"
#include "fakes/irc/server.h"
#include "fakes/twitch/server.h"
#include "features/chat/state.h"
#include "features/chat_commands/state.h"
#include "features/chess/state.h"
#include "features/twitch_chat/state.h"
#include "features/wordle/state.h"
#include "peers/twitch/state.h"
#include "support/chess_positions.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using core::json::Json;
using testing_support::call;
using testing_support::run;
using testing_support::waitUntil;

// Written the way a raw badges tag spells it, name then slash then version. ChatPolls::answer()
// uses it as its default, so a test there passes badges only when the permission check is the
// point.
constexpr const char* kModerator = "moderator/1";

// An HTTP listener that keeps every request's bytes and answers each with `status` and `body`,
// or not at all while `stalled`.
class RawHttp {
 public:
  RawHttp() {
    // Port 0 lets the system pick a free port, which url() reads back, so two listeners can run at
    // once without a clash.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (auto* socket = server_.nextPendingConnection()) {
        // The slot number is taken before the new entry is added, and the handler keeps that
        // number rather than a reference, because a later connection can make the vector
        // reallocate. `requests` therefore grows when a connection is accepted, before its first
        // byte has been read.
        const auto index = requests.size();
        requests.emplace_back();
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, index] {
          // A request may arrive in several pieces, so each piece is appended and tested again.
          // The bytes are kept even while stalled; only the answer is held back.
          requests[index] += socket->readAll().toStdString();
          if (stalled || !complete(requests[index])) return;
          socket->write(fmt::format("HTTP/1.1 {} X\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                                    "Connection: close\r\n\r\n{}",
                                    status, body.size(), body)
                            .c_str());
          // The socket closes once the pending answer is written, so each connection carries one
          // request and one entry in `requests` stands for one request.
          socket->disconnectFromHost();
        });
      }
    });
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}", server_.serverPort()); }
  // The header names of a request, in the order sent.
  static std::vector<std::string> headerNames(const std::string& request) {
    // Starts at the line break that ends the request line, so that line yields no name, and stops
    // at the break that opens the blank line. For "POST / HTTP/1.1\r\nA: 1\r\n\r\n" the breaks are
    // at 15 and 21; `end` is 21, so the loop runs once and gives "A".
    std::vector<std::string> names;
    const auto end = request.find("\r\n\r\n");
    for (auto at = request.find("\r\n"); at < end; at = request.find("\r\n", at + 2))
      names.push_back(request.substr(at + 2, request.find(':', at) - at - 2));
    return names;
  }
  // Needs a request whose header block has fully arrived; the 4 skips the blank line's two line
  // breaks.
  static std::string bodyOf(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

  std::vector<std::string> requests;
  bool stalled = false;
  int status = 200;
  std::string body = R"({"data":[]})";

 private:
  // A request is whole once its header block has ended and as many bytes follow as Content-Length
  // announces. Without that header it counts as having no body. The 16 is the length of
  // "Content-Length: ", and the number is read up to the line break after it.
  static bool complete(const std::string& request) {
    const auto end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const auto length = request.find("Content-Length: ");
    if (length == std::string::npos || length > end) return true;
    return request.size() - end - 4 >= std::stoul(request.substr(length + 16));
  }
  QTcpServer server_;
};

class ChatListener : public ::testing::Test {
 protected:
  void SetUp() override {
    // `core` is already built when this runs, so the address has to be in place before connect()
    // rather than before construction.
    setenv("CORVULINE_IRC_URL", irc.url().c_str(), 1);
    // The fake server and the program's state must hold the same token. The login is lower case
    // while the state's user name is "StreamerX", so the tests also cover a name whose case
    // differs from its channel.
    irc.addToken("t", "streamerx");
    core->record<twitch::SharedState>().with([](twitch::State& s) {
      s.access_token = "t";
      s.user_name = "StreamerX";
    });
  }
  void TearDown() override {
    testing_support::endChat(*core);
    twitch_chat::forget_chat_sender_of(core->record<twitch_chat::SharedState>());
    unsetenv("CORVULINE_IRC_URL");
    // Only some tests set this one. Clearing it here keeps a test's local RawHttp address, whose
    // listener is gone by now, from reaching the next test in the same process.
    unsetenv("CORVULINE_HELIX_URL");
  }
  void connect() {
    auto reply = call(*core, "connect_twitch_chat");
    ASSERT_TRUE(reply.ok) << reply.json;
    ASSERT_TRUE(waitUntil([&] {
      // Both conditions matter: a line said before the reader is in the channel would not be
      // heard, and a reply needs the bot to report itself ready.
      return irc.readers("streamerx") == 1 && twitch_chat::bot_status(core->record<twitch_chat::SharedState>()).ready;
    }));
  }
  // A line in the channel from `user` (the display name), with a raw badges tag.
  void say(const std::string& user, const std::string& text, const std::string& badges = "") {
    // The login is the display name in lower case, made through QString so that letters beyond
    // ASCII are folded too. "Ann" speaks as login "ann", which is why replies greet "Ann" while
    // the leaderboard lists "ann".
    irc.say("streamerx", QString::fromStdString(user).toLower().toStdString(), text,
            fmt::format("badges={};color=;display-name={}", badges, user));
  }
  std::vector<std::string> written() const {
    std::vector<std::string> out;
    // Only channel messages are kept, cut down to their text; other protocol lines in the log lack
    // this marker and are skipped.
    const std::string marker = " PRIVMSG #streamerx :";
    for (const auto& l : irc.log())
      if (auto at = l.find(marker); at != std::string::npos) out.push_back(l.substr(at + marker.size()));
    return out;
  }
  // The replies to the lines said since the last call: a line that always gets the same reply goes
  // behind them, and lines are handled in turn, so once it is answered the others are done.
  std::vector<std::string> replies() {
    // The probe has no badges, so it is refused with a fixed text whatever game is running. It
    // cannot be used while the listener is waiting on the test clock, since its answer would wait
    // too; nextWritten() serves there.
    say("probe", "!poll ?");
    const std::string probe = "@probe Only broadcasters/mods can create polls!";
    std::vector<std::string> out;
    EXPECT_TRUE(waitUntil([&] {
      const auto all = written();
      // The search begins at `seen_`, so an earlier probe's answer is not taken for this one. The
      // min keeps the start inside the list.
      auto at = std::find(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end(), probe);
      if (at == all.end()) return false;
      out.assign(all.begin() + static_cast<std::ptrdiff_t>(seen_), at);
      // Steps past the probe's own answer. With `seen_` 0 and [A, B, probe] written, the result is
      // [A, B] and `seen_` becomes 3.
      seen_ = static_cast<std::size_t>(at - all.begin()) + 1;
      return true;
    }));
    return out;
  }
  // Waits until `count` more lines than seen so far were written, without a probe.
  std::vector<std::string> nextWritten(std::size_t count) {
    // `count` is a minimum: everything written past `seen_` is returned, so an unexpected extra
    // line makes the caller's comparison fail instead of being lost.
    EXPECT_TRUE(waitUntil([&] { return written().size() >= seen_ + count; }));
    auto all = written();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return out;
  }
  void addCommand(const std::string& trigger, const std::string& response) {
    // Both cooldowns are zero because the test clock stands still between lines; otherwise a
    // trigger repeated in one test could be held back.
    auto added = call(*core, "add_chat_command",
                      core::json::dump(Json{{"trigger", trigger},
                                            {"response", response},
                                            {"description", ""},
                                            {"cooldownSeconds", 0},
                                            {"userCooldownSeconds", 0}}));
    ASSERT_TRUE(added.ok) << added.json;
    // Dropping the cache makes the next lookup see the command just added rather than a list read
    // before it.
    chat_commands::invalidate_cache(core->record<chat_commands::SharedState>());
  }
  // A running word game whose word is `target`.
  void wordGame(const std::string& target, const std::string& trigger = "!guess") {
    // The existing settings are read first and only the trigger is changed, so the rest stay as
    // they were.
    auto settings = wordle::get_wordle_settings(core->record<wordle::SharedState>());
    settings.trigger_command = trigger;
    wordle::save_wordle_settings(settings, core->record<wordle::SharedState>());
    wordle::start_wordle_game(core->record<wordle::SharedState>());
    // Must come after the start, so that this word replaces the one the new game was given.
    core->record<wordle::SharedState>().WORDLE_STATE.lock()->target_word = target;
  }
  std::size_t guesses() { return core->record<wordle::SharedState>().WORDLE_STATE.lock()->guesses.size(); }
  // A null `fen` leaves a default ChessState, which the listener answers as no game in progress.
  // Settings and state are both replaced outright, so nothing carries over from a game set up
  // earlier in the test.
  void chessGame(const char* fen, const std::string& streamerColor, bool enabled = true) {
    auto settings = chess::get_chess_settings(core->record<chess::SharedState>());
    settings.streamer_color = streamerColor;
    settings.enabled = enabled;
    *core->record<chess::SharedState>().CHESS_SETTINGS.lock() = settings;
    *core->record<chess::SharedState>().CHESS_STATE.lock() = fen ? chess_support::fromFen(fen) : chess::ChessState{};
  }

  // Members are built in this order and destroyed in reverse: the clock, the temporary home and
  // the fake server exist before the program and outlive it.
  core::TestClock clock;
  testing_support::TempHome home;
  fakes::FakeIrc irc;
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
  // How many entries of written() have been handed out already, shared by replies() and
  // nextWritten() so the two can be mixed in one test.
  std::size_t seen_ = 0;
};

using Lines = std::vector<std::string>;

// The custom command and the word game share the trigger "!guess". One line must produce the
// custom reply and still count as a guess, which shows that the custom command passes the line on.
TEST_F(ChatListener, CustomCommandsComeFirstAndNeverEndALine) {
  addCommand("!guess", "Guessing, {user}?");
  connect();
  wordGame("PLANT");
  say("Ann", "!guess crane");
  EXPECT_EQ(replies(), Lines{"Guessing, Ann?"});
  EXPECT_EQ(guesses(), 1u);

  // "!poll" without its space is no poll: the word game hears it.
  wordGame("PLANT", "!p");
  // With the trigger "!p", cutting it from "!poll" leaves "oll", hence the three letters in the
  // refusal.
  say("Bob", "!poll");
  EXPECT_EQ(replies(), Lines{"@Bob Your guess 'oll' must be exactly 5 letters! (3 letters)"});
}

// The reply itself begins with "!hi" and goes to the channel the listener reads, so routing its
// copy would set off another reply, and that one another. The second, empty replies() gives such
// an echo time to show.
TEST_F(ChatListener, AReplyThatStartsWithItsOwnTriggerAnswersOnce) {
  addCommand("!hi", "!hi there");
  connect();
  say("Ann", "!hi");
  EXPECT_EQ(replies(), Lines{"!hi there"});
  EXPECT_EQ(replies(), Lines{});  // its copy came back from the chat and was not routed
  // The same text from a viewer is a command again.
  say("Cat", "!hi there");
  EXPECT_EQ(replies(), Lines{"!hi there"});
}

TEST_F(ChatListener, WordGameGuessesAreCutAtTheTriggerAndCountedInCharacters) {
  connect();
  wordGame("PLANT");
  // The bare trigger gets no answer, so five lines give four replies. "!guessabc" shows that the
  // guess is whatever follows the trigger, with or without a space. "cafésé" is eight bytes but is
  // reported as 6 letters.
  say("Ann", "!guess");
  say("Ann", "!guess abcdef");
  say("Ann", "!guessabc");
  say("Ann", "!guess cafésé");
  say("Ann", "!guess ça");
  EXPECT_EQ(replies(), (Lines{"@Ann Your guess 'abcdef' must be exactly 5 letters! (6 letters)",
                              "@Ann Your guess 'abc' must be exactly 5 letters! (3 letters)",
                              "@Ann Your guess 'cafésé' must be exactly 5 letters! (6 letters)",
                              "@Ann Your guess 'ça' must be exactly 5 letters! (2 letters)"}));
  EXPECT_EQ(guesses(), 0u);
  // Counted on the same clock reading as the refusals above, so a guess refused for its length
  // starts no wait. The capitals show that the trigger matches in either case.
  say("Ann", "!GUESS CRANE");
  EXPECT_EQ(replies(), Lines{});
  EXPECT_EQ(guesses(), 1u);
}

// Five characters are five letters, whatever their bytes: one outside a to z is the game's to
// refuse, and the refusal names it.
TEST_F(ChatListener, AFiveCharacterGuessWithALetterOutsideAToZIsToldSo) {
  connect();
  wordGame("PLANT");
  const char* typed[] = {"crème", "straß", "ﬁnal", "naïve", "日本語です"};
  for (const char* guess : typed) {
    SCOPED_TRACE(guess);
    // Steps past the five-second wait between one viewer's guesses; without it a guess could be
    // dropped silently because of the one before it.
    clock.advance(5s);
    say("Ann", fmt::format("!guess {}", guess));
    // Compared as a string_view, because comparing the two const char pointers would compare
    // addresses, not text.
    if (std::string_view(guess) == "ﬁnal") {
      // A ligature is one character: four of them.
      EXPECT_EQ(replies(), Lines{"@Ann Your guess 'ﬁnal' must be exactly 5 letters! (4 letters)"});
    } else {
      EXPECT_EQ(replies(), Lines{"@Ann Invalid guess: Word must contain only letters"});
    }
  }
  EXPECT_EQ(guesses(), 0u);
}

TEST_F(ChatListener, AGuessWaitsFiveSecondsAfterTheLastOneThatCounted) {
  connect();
  wordGame("PLANT");
  say("Ann", "!guess crane");
  EXPECT_EQ(replies(), Lines{});
  clock.advance(4s);
  say("Ann", "!guess slate");  // dropped without a word
  // Answered although Ann is still held, so the length is checked before the wait is.
  say("Ann", "!guess toolong");
  say("Bob", "!guess slate");  // another viewer is not held
  EXPECT_EQ(replies(), Lines{"@Ann Your guess 'toolong' must be exactly 5 letters! (7 letters)"});
  EXPECT_EQ(guesses(), 2u);
  // Five seconds after "crane" and one after the dropped "slate". That "train" counts shows that
  // neither the dropped guess nor the overlong one restarted the wait, which would otherwise last
  // until second nine.
  clock.advance(1s);
  say("Ann", "!guess train");
  EXPECT_EQ(replies(), Lines{});
  EXPECT_EQ(guesses(), 3u);
}

// No word game is started, so the game refuses the guess and the line travels on to chess. The
// second guess comes one second later: an empty result means the refusal started the wait, since a
// line reaching chess would have drawn the no-game reply again.
TEST_F(ChatListener, ARefusedGuessStartsTheWaitAndGoesOnToChess) {
  connect();
  // The chess trigger is the same word, so the line's arrival there shows.
  auto settings = chess::get_chess_settings(core->record<chess::SharedState>());
  settings.trigger_command = "!guess";
  *core->record<chess::SharedState>().CHESS_SETTINGS.lock() = settings;
  say("Ann", "!guess crane");
  EXPECT_EQ(replies(), (Lines{"@Ann Invalid guess: No game in progress",
                              "@Ann No chess game in progress! The streamer needs to start a game first."}));
  clock.advance(1s);
  say("Ann", "!guess crane");  // the cooldown ends the line before chess
  EXPECT_EQ(replies(), Lines{});
}

TEST_F(ChatListener, AWinAndALossAnnounceTheNextGameAfterThreeSeconds) {
  connect();
  wordGame("CRANE", "!w");
  say("Ann", "!w crane");
  // nextWritten() is used here because the listener is now waiting three seconds on the test
  // clock, and a probe would get no answer until that clock moves.
  EXPECT_EQ(nextWritten(2),
            (Lines{"🎉 Ann won Word Rush! The word was CRANE! 🏆 Total wins: 1", "🏆 Leaderboard: 1. ann (1)"}));
  clock.advance(2999ms);
  // The test clock is one millisecond short of the pause. Running the event loop for a moment in
  // real time gives a premature announcement the chance to appear before the count is checked.
  testing_support::spin(20ms);
  EXPECT_EQ(written().size(), seen_);
  clock.advance(1ms);
  EXPECT_EQ(nextWritten(1), Lines{"🎮 New Word Rush started! Type !w WORD to play!"});

  // One allowed guess turns Bob's first wrong word into a loss. The new game is already in place,
  // as its announcement was awaited above, so these values are not overwritten by its start. Ann's
  // win stays on the board across games.
  core->record<wordle::SharedState>().WORDLE_STATE.lock()->max_guesses = 1;
  core->record<wordle::SharedState>().WORDLE_STATE.lock()->target_word = "PLANT";
  say("Bob", "!w crane");
  EXPECT_EQ(nextWritten(3),
            (Lines{"💀 Game Over! The word was: PLANT | Bob made the final wrong guess! (Total losses: 1)",
                   "🏆 Leaderboard: 1. ann (1)", "💩 Biggest Losers: 1. bob (1)"}));
  clock.advance(3s);
  EXPECT_EQ(nextWritten(1), Lines{"🎮 New Word Rush started! Type !w WORD to play!"});
}

TEST_F(ChatListener, ChessMovesAnswerByTurnAndStatus) {
  connect();
  struct Case {
    const char* fen;  // nullptr: no game
    // The streamer's colour; chat plays the other side. "random" lets chat move for both sides,
    // and the "purple" case shows an unknown value treated like "black".
    std::string colour;
    std::string text;
    Lines replies;
    bool enabled = true;
  };
  // Kept as named strings because the cases store only pointers into them, which must stay valid
  // until the loop ends.
  const std::string start = chess_support::kStart;
  const std::string blackToMove = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -";
  // In the last three positions the rook on h8 checks along the eighth rank but the king can step
  // down; the rook on a8 mates a king shut in by its own pawns; the queen on g6 covers g7, g8 and
  // h7 without giving check, which is stalemate.
  const std::vector<Case> cases = {
      {nullptr, "white", "!move e2e4", {}, false},  // disabled: silent, game or not
      {nullptr, "white", "!move e2e4", {"@Ann No chess game in progress! The streamer needs to start a game first."}},
      {start.c_str(), "random", "!move", {"@Ann Usage: !move e2e4 (from square to square)"}},
      {start.c_str(), "white", "!move e2e4", {"@Ann It's the streamer's turn! Chat plays Black pieces."}},
      {blackToMove.c_str(), "black", "!move e7e5", {"@Ann It's the streamer's turn! Chat plays White pieces."}},
      {blackToMove.c_str(), "purple", "!move e7e5", {"@Ann It's the streamer's turn! Chat plays White pieces."}},
      {start.c_str(), "random", "!MOVE e2e4", {"♟️ Ann played e2e4. Black's turn!"}},
      {blackToMove.c_str(), "random", "!move e7e5", {"♟️ Ann played e7e5. White's turn!"}},
      {start.c_str(), "black", "!move e2e4", {"♟️ Ann played e2e4. Black's turn!"}},
      {"4k3/8/8/8/8/8/8/4K2R w - -", "random", "!move h1h8", {"♟️ Ann played h1h8. CHECK! Black's turn."}},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - -",
       "random",
       "!move a1a8",
       {"♟️ CHECKMATE! White (Ann) wins! 🏆 Great game everyone!"}},
      {"7k/8/8/6Q1/8/8/8/6K1 w - -", "random", "!move g5g6", {"♟️ STALEMATE! The game is a draw! 🤝"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour + " " + c.text);
    // Each case sets its own position, so a move played in one does not affect the next.
    chessGame(c.fen, c.colour, c.enabled);
    say("Ann", c.text);
    EXPECT_EQ(replies(), c.replies);
  }
  chessGame(chess_support::kStart, "random");
  say("Ann", "!move e2e5");
  const auto refused = replies();
  // The size must be asserted before the first element is read. Only the start of the text is
  // compared, leaving the reason after it free.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("@Ann Invalid move: ")) << refused[0];
}

TEST_F(ChatListener, AModeratorsPollGoesOutAsOneExactRequest) {
  RawHttp helix;
  setenv("CORVULINE_HELIX_URL", helix.url().c_str(), 1);
  // The poll is sent with this saved session: its token shows up as "Bearer poll-token" and its id
  // as `broadcaster_id`, although the token in memory is "t".
  ASSERT_TRUE(run(settings::save_twitch_settings({"poll-token", "1", "streamerx"})));
  connect();
  // Covers several things at once: the command in capitals, a moderator badge that is not first in
  // the tag, and a duration of 5 that is raised to 15, both in the reply and in the request.
  say("Mod", "!POLL 5 Best game? | A | B", "subscriber/1,moderator/1");
  EXPECT_EQ(replies(), Lines{"🗳️ Poll started! 'Best game?' - Click the poll widget on the video player to vote! "
                             "(15 seconds)"});
  ASSERT_EQ(helix.requests.size(), 1u);
  const auto& request = helix.requests[0];
  EXPECT_TRUE(request.starts_with("POST /helix/polls HTTP/1.1\r\n")) << request;
  EXPECT_EQ(RawHttp::bodyOf(request),
            R"({"broadcaster_id":"1","choices":[{"title":"A"},{"title":"B"}],"duration":15,"title":"Best game?"})");
  auto names = RawHttp::headerNames(request);
  // The HTTP client may add headers of its own, so the rest are filtered out. What remains checks
  // the spelling, the order and that none of the three is sent twice.
  std::erase_if(names,
                [](const std::string& n) { return n != "Authorization" && n != "Client-Id" && n != "Content-Type"; });
  EXPECT_EQ(names, (Lines{"Authorization", "Client-Id", "Content-Type"}));
  EXPECT_NE(request.find("Authorization: Bearer poll-token\r\n"), std::string::npos);
  EXPECT_NE(request.find(fmt::format("Client-Id: {}\r\n", twitch::CLIENT_ID)), std::string::npos);
  EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos);
}

TEST_F(ChatListener, AStalledHelixTimesOutAndTheNextLineIsHandled) {
  RawHttp helix;
  helix.stalled = true;
  setenv("CORVULINE_HELIX_URL", helix.url().c_str(), 1);
  ASSERT_TRUE(run(settings::save_twitch_settings({"poll-token", "1", "streamerx"})));
  connect();
  say("Mod", "!predict Will I win? | Yes | No", kModerator);
  say("Ann", "!move e2e4");
  // Waiting for the request alone is not enough: the timeout must already be registered on the
  // test clock, or the jump below would pass before the timer began.
  ASSERT_TRUE(waitUntil([&] { return helix.requests.size() == 1 && clock.waiting() > 0; }));
  testing_support::spin(50ms);
  EXPECT_EQ(written().size(), 0u);  // the next line waits its turn
  // Ends the wait for the stalled answer. The prediction is then reported as failed, and only
  // after that is Ann's line handled, which fixes the order of the two replies.
  clock.advance(10s);
  EXPECT_EQ(replies(), (Lines{"@Mod Prediction error: Network error: no answer in time",
                              "@Ann No chess game in progress! The streamer needs to start a game first."}));
}

TEST_F(ChatListener, LinesLostWhileBehindAreCountedAndAClosedChannelEndsIt) {
  // The lag, receive and stop messages are printed to standard output, so the capture has to begin
  // before the listener does.
  testing::internal::CaptureStdout();
  connect();
  wordGame("CRANE");
  say("Ann", "!guess crane");
  nextWritten(2);  // the win and the board; the listener now waits out the pause
  // Their copies come back from the chat first: Ann's line and the two are stored.
  ASSERT_TRUE(waitUntil([&] { return chat::get_chat_messages(500, core->record<chat::SharedState>()).size() == 3; }));
  auto broadcast = core->record<twitch_chat::SharedState>().CHAT_SENDER;
  for (int i = 0; i < 505; ++i) broadcast->send({"Flood", "flood", fmt::format("line {}", i), {}, {}, 0});
  clock.advance(3s);
  EXPECT_EQ(nextWritten(1), Lines{"🎮 New Word Rush started! Type !guess WORD to play!"});
  EXPECT_EQ(replies(), Lines{});  // it goes on after the lost lines
  ASSERT_TRUE(call(*core, "disconnect_twitch_chat").ok);
  // Gives the listener time to notice the closed channel and print its last line before the
  // captured output is read.
  testing_support::spin(50ms);
  const auto out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("⚠️ Wordle listener lagged 7 messages\n"), std::string::npos);
  EXPECT_EQ(out.find("LISTENER received: 'line 4' from Flood"), std::string::npos);
  EXPECT_NE(out.find("LISTENER received: 'line 5' from Flood"), std::string::npos);
  EXPECT_NE(out.find("🎮 Wordle listener stopped (channel closed)\n"), std::string::npos);
}

// A raid's worth of chess moves, each answered: chat plays both sides, knights out and back.
class ChatListenerBurst : public ChatListener {
 protected:
  // Four moves bring both knights home, so the sequence stays legal for any length. Even indexes
  // are White's moves and odd ones Black's.
  static std::string move(std::size_t i) {
    static const char* shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    return shuffle[i % 4];
  }
  static std::string answer(std::size_t i) {
    // Names the side to move next: V5 plays g8f6 for Black, so the answer ends with "White's
    // turn!".
    return fmt::format("♟️ V{} played {}. {}'s turn!", i, move(i), i % 2 ? "White" : "Black");
  }
  void SetUp() override {
    ChatListener::SetUp();
    // Uses the same marker as written(), so arrived[i] is the test-clock time of written()[i].
    irc.onLine = [this](const std::string& line) {
      if (line.find(" PRIVMSG #streamerx :") != std::string::npos) arrived.push_back(core::clock().now());
    };
  }
  void TearDown() override {
    // The hook writes to `arrived`, which belongs to this class and is destroyed before the base's
    // `irc`, so it is removed first.
    irc.onLine = nullptr;
    // Hundreds of moves leave their game-file writes queued off the event loop; each finds its
    // folder when it runs, so the last ones must be done before this test's home goes.
    ASSERT_TRUE(testing_support::loopTurns());
    // Takes one turn on the lock that orders the game-file writes, so as to wait behind those
    // already queued. The pointer is passed as a parameter, which the coroutine's frame keeps
    // alive across the suspension.
    run([](std::shared_ptr<core::AsyncMutex> turns) -> QCoro::Task<> {
      auto locking = turns->lock();
      auto held = co_await std::move(locking);
    }(core->record<chess::SharedState>().game_file_turns));
    ChatListener::TearDown();
  }
  // Says lines [0, count) as thirty a second on the clock: each second's moves are all played
  // before the clock moves on, however many replies wait, and the replies the streamer's first
  // window takes have reached the server.
  void sayMoves(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      say(fmt::format("V{}", i), "!move " + move(i));
      // Lines go out in batches of 30, and the last batch may be shorter: 350 lines make eleven
      // full batches and one of 20. The clock moves one second after each batch, so 300 lines take
      // 10 seconds and 350 take 12.
      if ((i + 1) % 30 != 0 && i + 1 != count) continue;
      ASSERT_TRUE(waitUntil([&] { return played() == i + 1; })) << "after line " << i;
      ASSERT_TRUE(waitUntil([&] { return written().size() >= std::min<std::size_t>(i + 1, 100); }));
      clock.advance(1s);
    }
  }
  std::size_t played() { return core->record<chess::SharedState>().CHESS_STATE.lock()->move_history.size(); }
  // Moves the clock to `at` after the first line and waits until `count` replies have arrived.
  void expectRepliesAt(core::Clock::time_point start, core::Clock::duration at, std::size_t count) {
    // Advances by the distance to an absolute moment after `start`, so `at` must not lie before
    // the present clock reading.
    clock.advance(std::chrono::duration_cast<core::Clock::duration>(start + at - core::clock().now()));
    ASSERT_TRUE(waitUntil([&] { return written().size() >= count; })) << written().size();
    // The wait above ends as soon as `count` is reached; this pause lets a reply sent too early
    // arrive and fail the exact comparison.
    testing_support::spin(20ms);
    EXPECT_EQ(written().size(), count);
  }

  // The clock through the two windows after the burst, stopping where slots free: 300 replies
  // in all have reached the server by 63.5 s, never more than 100 within 30.25 s.
  void followTheWindow(core::Clock::time_point start) {
    // The first 100 replies leave as 30, 30, 30 and 10 at seconds 0 to 3, and each slot frees
    // 30.25 seconds after its use. The same steps therefore return at 30.25 to 33.25 and again at
    // 60.5 to 63.5. The entries one millisecond earlier check that nothing goes ahead of time.
    const std::pair<core::Clock::duration, std::size_t> schedule[] = {
        {30'249ms, 100}, {30'250ms, 130}, {31'250ms, 160}, {32'250ms, 190}, {33'250ms, 200},
        {60'499ms, 200}, {60'500ms, 230}, {61'500ms, 260}, {62'500ms, 290}, {63'500ms, 300}};
    for (const auto& [at, count] : schedule) {
      SCOPED_TRACE(at.count());
      expectRepliesAt(start, at, count);
    }
  }

  std::vector<core::Clock::time_point> arrived;  // when each reply reached the server
};

TEST_F(ChatListenerBurst, RepliesWaitingForTheSendLimitNeverHoldUpTheLinesBehind) {
  testing::internal::CaptureStdout();
  connect();
  chessGame(chess_support::kStart, "random");
  // Read before the first line is said; the test clock stands still until sayMoves() advances it,
  // so the first batch happens at exactly this time.
  const auto start = core::clock().now();
  sayMoves(300);
  // Every move was played in order, by whoever sent it.
  const auto history = core->record<chess::SharedState>().CHESS_STATE.lock()->move_history;
  ASSERT_EQ(history.size(), 300u);
  for (std::size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(history[i].to_notation(), move(i)) << i;
    EXPECT_EQ(history[i].user_name, fmt::format("V{}", i)) << i;
  }
  // The streamer's 100 lines a window go as soon as the window frees each slot, and no sooner.
  followTheWindow(start);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 300; ++i) expected.push_back(answer(i));
  EXPECT_EQ(written(), expected);  // in order, and none dropped by the server
  ASSERT_EQ(arrived.size(), 300u);
  // Comparing each reply with the one 100 places before it checks every run of 101 replies, not
  // just windows that start at fixed times.
  for (std::size_t i = 100; i < arrived.size(); ++i) EXPECT_GE(arrived[i] - arrived[i - 100], 30'250ms) << i;
  const auto out = testing::internal::GetCapturedStdout();
  // Shows that the listener kept reading while 200 replies waited, instead of falling behind the
  // channel.
  EXPECT_EQ(out.find("lagged"), std::string::npos);
}

TEST_F(ChatListenerBurst, AFullOutboxLetsItsOldestRepliesGoWithOneWarning) {
  testing_support::LogCapture logs;
  connect();
  chessGame(chess_support::kStart, "random");
  const auto start = core::clock().now();
  // 100 go at once, 200 wait, and the 50 made past those push out the 50 oldest waiting.
  sayMoves(350);
  EXPECT_EQ(played(), 350u);
  // The same schedule fits although 50 more moves were made: the replies dropped are V100 to V149,
  // which leaves 300 to deliver, and all 350 moves are over by second 12, before the first slot
  // frees.
  followTheWindow(start);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 350; ++i)
    if (i < 100 || i >= 150) expected.push_back(answer(i));
  EXPECT_EQ(written(), expected);
  const auto lines = logs.lines();
  // Fifty replies are lost but a single warning is expected, so the drops must not be logged one
  // by one.
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.find("replies dropped") != l.npos; }), 1);
  EXPECT_TRUE(logs.contains("Chat replies dropped: 50 waiting for Twitch's send limit"));
}

// ---- polls and predictions read from their line ----------------------------------------------

class ChatPolls : public ::testing::Test {
 protected:
  // The fake knows only the token "tok". No session is saved here, so a test that needs one saves
  // it itself and the others run as not connected.
  void SetUp() override {
    fake.addToken("tok", {"1", "streamerx", "StreamerX", ""});
    setenv("CORVULINE_HELIX_URL", fake.baseUrl().c_str(), 1);
  }
  void TearDown() override { unsetenv("CORVULINE_HELIX_URL"); }
  // Calls the vote code directly, without the chat, and waits for the reply text. `rest` is the
  // line without its command word; passing nullopt for `badges` stands for a line that carries
  // none. The sender is "Mod", hence "@Mod" in the errors.
  std::string answer(twitch::ChatVote kind, const std::string& rest, std::optional<std::string> badges = kModerator) {
    return run(twitch::answer_chat_vote(limiter, kind, "Mod", std::move(badges), rest));
  }

  testing_support::TempHome home;
  fakes::TwitchFake fake{std::string(twitch::CLIENT_ID)};
  // Shared by every call within one test, and made anew for the next.
  std::shared_ptr<twitch::HelixLimiter> limiter = std::make_shared<twitch::HelixLimiter>();
};

// The string constructor that repeats a char handles one byte, while "é" takes two in UTF-8, so
// the piece is repeated as text.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The cases give a poll 60 seconds by default and a prediction 120. A given duration is raised to
// a lower bound, as 5 becomes 30 for a prediction, or cut to 1800, as with 5000.
TEST_F(ChatPolls, ReadsTheLineAndBringsTheDurationIntoRange) {
  ASSERT_TRUE(run(settings::save_twitch_settings({"tok", "1", "streamerx"})));
  // Every request succeeds, so each case stands alone.
  fake.answer("POST", "", 200, R"({"data":[]})");
  using twitch::ChatVote;
  struct Case {
    ChatVote kind;
    std::string rest;
    std::string reply;
    // Empty when the line must be turned down before anything reaches the server.
    std::optional<Json> sent;  // the request's body
  };
  // The texts are templates filled in per case; as they are run-time strings, fmt needs them
  // wrapped in fmt::runtime.
  const std::string started =
      "🗳️ Poll started! '{}' - Click the poll widget on the video player to vote! ({} seconds)";
  const std::string predicted =
      "🎰 Prediction started! '{}' - Click the prediction widget on the video player to place bets with channel "
      "points! ({} seconds)";
  auto poll = [](const char* title, int seconds, Json choices) {
    return Json{{"broadcaster_id", "1"}, {"choices", std::move(choices)}, {"duration", seconds}, {"title", title}};
  };
  const Json ab = Json::parse(R"([{"title":"A"},{"title":"B"}])");
  const Json yesNo = Json::parse(R"([{"title":"Yes"},{"title":"No"}])");
  // A leading number is a duration only if it can be read as one: "+90" is, while "-5" and
  // 4294967296, which is 2^32, stay in the question. "25 | A | B" leaves no question at all. Blank
  // choices are discarded, so "A |" counts as one choice. Placeholders copied from the usage text,
  // such as "[seconds]" or "Outcome1", bring the usage text back.
  const std::vector<Case> cases = {
      {ChatVote::Poll, "Best game? | A | B", fmt::format(fmt::runtime(started), "Best game?", 60),
       poll("Best game?", 60, ab)},
      {ChatVote::Poll, "+90   Best game?  |A|  | B |", fmt::format(fmt::runtime(started), "Best game?", 90),
       poll("Best game?", 90, ab)},
      {ChatVote::Poll, "4294967296 Best? | A | B", fmt::format(fmt::runtime(started), "4294967296 Best?", 60),
       poll("4294967296 Best?", 60, ab)},
      {ChatVote::Poll, "-5 Best? | A | B", fmt::format(fmt::runtime(started), "-5 Best?", 60),
       poll("-5 Best?", 60, ab)},
      {ChatVote::Poll, "5000 Best? | A | B", fmt::format(fmt::runtime(started), "Best?", 1800),
       poll("Best?", 1800, ab)},
      {ChatVote::Poll, "25 | A | B",
       "📊 Poll question is too short! Example: !poll What should we play? | Game 1 | Game 2"},
      {ChatVote::Poll, "60 ab | A | B",
       "📊 Poll question is too short! Example: !poll What should we play? | Game 1 | Game 2"},
      {ChatVote::Poll, "Best game? | A |", "📊 Poll needs at least 2 choices!"},
      {ChatVote::Poll, "Best game? | A",
       "📊 Poll needs at least 2 choices! Example: !poll 60 Favorite game? | Minecraft | Fortnite"},
      {ChatVote::Poll, "Best game? | A | B | C | D | E | F", "@Mod Poll error: Poll must have 2-5 choices"},
      {ChatVote::Poll, "",
       "📊 Poll Usage: !poll [duration] Your question? | Choice 1 | Choice 2 | Choice 3 - Example: !poll 60 Favorite "
       "color? | Red | Blue | Green"},
      {ChatVote::Poll, "[seconds] Best? | A | B",
       "📊 Poll Usage: !poll [duration] Your question? | Choice 1 | Choice 2 | Choice 3 - Example: !poll 60 Favorite "
       "color? | Red | Blue | Green"},
      {ChatVote::Prediction, "Will I win? | Yes | No", fmt::format(fmt::runtime(predicted), "Will I win?", 120),
       Json{{"broadcaster_id", "1"}, {"outcomes", yesNo}, {"prediction_window", 120}, {"title", "Will I win?"}}},
      {ChatVote::Prediction, "5 Win? | Yes | No", fmt::format(fmt::runtime(predicted), "Win?", 30),
       Json{{"broadcaster_id", "1"}, {"outcomes", yesNo}, {"prediction_window", 30}, {"title", "Win?"}}},
      {ChatVote::Prediction, "5000 Win? | Yes | No", fmt::format(fmt::runtime(predicted), "Win?", 1800),
       Json{{"broadcaster_id", "1"}, {"outcomes", yesNo}, {"prediction_window", 1800}, {"title", "Win?"}}},
      {ChatVote::Prediction, "Win? | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11",
       "@Mod Prediction error: Prediction must have 2-10 outcomes"},
      {ChatVote::Prediction, "Win? | Outcome1 | Outcome2",
       "🎰 Prediction Usage: !predict [duration] Your question? | Outcome 1 | Outcome 2 - Example: !predict 120 Will "
       "I win? | Yes | No"},
      {ChatVote::Prediction, "Win? | Yes",
       "🎰 Prediction needs 2 outcomes! Example: !predict Will I clutch? | Yes | No"},
      {ChatVote::Prediction, "No | Yes | No",
       "🎰 Prediction question is too short! Example: !predict Will I win? | Yes | No"},
      {ChatVote::Prediction, "Win? | | Yes |", "🎰 Prediction needs at least 2 outcomes!"},
      // Twitch's limits, in characters: 60 and 25 for polls, 45 and 25 for predictions.
      {ChatVote::Poll, fmt::format("{} | A | B", std::string(60, 'q')),
       fmt::format(fmt::runtime(started), std::string(60, 'q'), 60), poll(std::string(60, 'q').c_str(), 60, ab)},
      {ChatVote::Poll, fmt::format("{} | A | B", repeat("é", 61)),
       "@Mod Poll error: Poll question must be 60 characters or fewer (this one has 61)"},
      {ChatVote::Poll, fmt::format("Best? | {} | B", repeat("ü", 26)),
       fmt::format("@Mod Poll error: Poll choice '{}' must be 25 characters or fewer", repeat("ü", 26))},
      {ChatVote::Poll, fmt::format("Best? | {} | B", repeat("ü", 25)), fmt::format(fmt::runtime(started), "Best?", 60),
       poll("Best?", 60, Json::array({Json{{"title", repeat("ü", 25)}}, Json{{"title", "B"}}}))},
      {ChatVote::Prediction, fmt::format("{} | Yes | No", std::string(46, 'w')),
       "@Mod Prediction error: Prediction question must be 45 characters or fewer (this one has 46)"},
      {ChatVote::Prediction, fmt::format("Win? | Yes | {}", std::string(26, 'n')),
       fmt::format("@Mod Prediction error: Prediction outcome '{}' must be 25 characters or fewer",
                   std::string(26, 'n'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    // The fake keeps what earlier cases sent, and the count below is meant for this case alone.
    fake.clearRequests();
    EXPECT_EQ(answer(c.kind, c.rest), c.reply);
    const auto seen = fake.requests();
    ASSERT_EQ(seen.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      // Compared as text, so a duration sent as a string instead of a number would fail.
      EXPECT_EQ(seen[0].body, core::json::dump(*c.sent));
    }
  }
}

TEST_F(ChatPolls, OnlyTheBroadcasterAndModeratorsMayStartOne) {
  using twitch::ChatVote;
  // "Moderator/1" is refused, so badge names are matched with their case; the last entry is a line
  // with no badges at all.
  for (const auto& badges : {std::optional<std::string>("vip/1"), std::optional<std::string>("subscriber/3"),
                             std::optional<std::string>("Moderator/1"), std::optional<std::string>()}) {
    SCOPED_TRACE(badges.value_or("none"));
    EXPECT_EQ(answer(ChatVote::Poll, "Best? | A | B", badges), "@Mod Only broadcasters/mods can create polls!");
    EXPECT_EQ(answer(ChatVote::Prediction, "Win? | A | B", badges),
              "@Mod Only broadcasters/mods can create predictions!");
  }
  // The broadcaster passes the badge check and meets the next obstacle, the absence of a saved
  // session. That also fails before any request, which is why the fake has seen none from the
  // whole test.
  EXPECT_EQ(answer(ChatVote::Poll, "Best? | A | B", "broadcaster/1"), "@Mod Poll error: Twitch not connected");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ChatPolls, TheSavedSessionAndThePlatformsRefusalReachTheReply) {
  using twitch::ChatVote;
  EXPECT_EQ(answer(ChatVote::Prediction, "Win? | A | B"), "@Mod Prediction error: Twitch not connected");

  // The fake was never given this token, so the refusal comes from the server and its message is
  // carried into the reply.
  ASSERT_TRUE(run(settings::save_twitch_settings({"expired", "1", "streamerx"})));
  EXPECT_EQ(answer(ChatVote::Poll, "Best? | A | B"), "@Mod Poll error: Twitch API error: Invalid OAuth token");

  // The session in the file is the one used, whatever the one in memory says.
  ASSERT_TRUE(run(settings::save_twitch_settings({"tok", "1", "streamerx"})));
  // Removes the refused attempt with the expired token, so that exactly one request is left to
  // examine.
  fake.clearRequests();
  EXPECT_EQ(answer(ChatVote::Poll, "Best? | A | B"),
            "🗳️ Poll started! 'Best?' - Click the poll widget on the video player to vote! (60 seconds)");
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].authorization, "Bearer tok");
  // The fake's own rule: one active poll at a time.
  EXPECT_EQ(answer(ChatVote::Poll, "Again? | A | B"),
            "@Mod Poll error: Twitch API error: The broadcaster already has an active poll");
  // A body that is not JSON is said as it came.
  fake.answer("POST", "/helix/polls", 503, "upstream unavailable");
  // The canned 503 replaces the fake's own rule about active polls, so this reply shows the body
  // just as the server sent it.
  EXPECT_EQ(answer(ChatVote::Poll, "Later? | A | B"), "@Mod Poll error: Twitch API error: upstream unavailable");
  fake.clearAnswers();

  auto path = settings::get_settings_path();
  ASSERT_TRUE(path);
  // Overwrites the saved session with text that cannot be parsed. The reply must then report the
  // load failure, not claim that Twitch is not connected; only its start is compared because the
  // parser's message follows.
  testing_support::put(*path, "{ not json");
  const auto broken = answer(ChatVote::Poll, "Best? | A | B");
  EXPECT_TRUE(broken.starts_with("@Mod Poll error: Failed to load settings: ")) << broken;
}

}  // namespace
