// The chat command listener through a raid, in real time: viewers' lines come from the project's
// IRC fake on loopback at 30 a second for 60 s (the first argument gives other seconds), every
// third a chess move that the listener plays and answers, while the replies go out as the bot
// account, whose limit is 20 lines per 30 s. Reported: how long after its line each move was
// played, beside the floor of the same lines read by a bare client of the same server; the
// viewers' lines the listener lost (it reads every line of the run only if none); and the most
// replies that reached the server within any 30.25 s. Targets: every move played within 50 ms of
// its line, no line lost, at most 20 replies in any 30.25 s.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/program.h"
#include "features/chess/game.h"
#include "features/twitch_chat/send.h"
#include "peers/settings.h"
#include "peers/twitch/api.h"
#include "peers/twitch/irc/connection.h"
#include "core/async.h"
#include "core/console.h"
#include "core/endpoint.h"
#include "core/logging.h"
#include "fakes/irc/server.h"
#include "fakes/twitch/server.h"
#include "features/chess/state.h"
#include "features/twitch_chat/state.h"
#include "peers/twitch/state.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLinesPerSecond = 30;
constexpr auto kReplyWindow = 30'250ms;
constexpr const char* kMoves[] = {"g1f3", "g8f6", "f3g1", "f6g8"};  // knights out and back

// Runs the event loop until the task ends (here only: the program never nests loops).
template <class T>
T finish(QCoro::Task<T> task) {
  std::optional<T> out;
  QEventLoop loop;
  core::spawn(
      [](QCoro::Task<T> t, std::optional<T>& out, QEventLoop& loop) -> QCoro::Task<> {
        out.emplace(co_await std::move(t));
        loop.quit();
      }(std::move(task), out, loop),
      "bench step");
  if (!out) loop.exec();
  return std::move(*out);
}

bool waitFor(const std::function<bool()>& done, Clock::duration limit = 10s) {
  const auto end = Clock::now() + limit;
  while (!done() && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// Standard output goes through a pipe whose lines are counted: those of the listener hearing a
// viewer, and how many lines it says it lost.
class OutputCount {
 public:
  OutputCount() {
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    saved_ = dup(1);
    dup2(ends[1], 1);
    close(ends[1]);
    reader_ = std::thread([this, in = ends[0]] {
      std::string pending;
      char buffer[65536];
      for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
          count(std::string_view(pending).substr(0, end));
      }
      close(in);
    });
  }
  ~OutputCount() { end(); }
  OutputCount(const OutputCount&) = delete;
  OutputCount& operator=(const OutputCount&) = delete;
  // Once standard output is written out: puts it back and ends the count.
  void end() {
    if (!reader_.joinable()) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    reader_.join();
  }
  std::atomic<long> heard = 0;
  std::atomic<long> lost = 0;

 private:
  void count(std::string_view line) {
    if (line.find("LISTENER received: '") != std::string_view::npos && line.ends_with(" from Viewer")) ++heard;
    if (auto at = line.find("listener lagged "); at != std::string_view::npos)
      lost += std::atol(std::string(line.substr(at + 16)).c_str());
  }
  int saved_ = -1;
  std::thread reader_;
};

struct Spread {
  double p50, p99, max;
};

Spread spread(std::vector<double> ms) {
  if (ms.empty()) return {0, 0, 0};
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  return {at(0.50), at(0.99), ms.back()};
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The index a line carries in its "id" tag, or -1.
int lineIndex(std::string_view line) {
  const auto at = line.find(";id=bench-");
  if (at == std::string_view::npos) return -1;
  return std::atoi(std::string(line.substr(at + 10, 8)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const int total = seconds * kLinesPerSecond;
  QTemporaryDir home;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8().constData(), 1);
  QCoreApplication application(argc, argv);
  core::initLogging();
  OutputCount output;
  std::vector<Clock::time_point> said(static_cast<std::size_t>(total));
  std::vector<std::optional<Clock::time_point>> bare(static_cast<std::size_t>(total));
  std::vector<Clock::time_point> played;
  std::vector<Clock::time_point> replies;
  std::size_t waiting = 0;
  {
    const core::ConsoleThread console;
    fakes::FakeIrc irc;
    irc.addToken("t", "streamerx");
    irc.addToken("bot-token", "helperbot");
    irc.addToken("floor-token", "floorclient");
    fakes::TwitchFake helix{std::string(twitch::CLIENT_ID)};
    helix.addToken("bot-token", {"2002", "helperbot", "HelperBot", ""});
    setenv("CORVULINE_IRC_URL", irc.url().c_str(), 1);
    setenv("CORVULINE_HELIX_URL", helix.baseUrl().c_str(), 1);
    irc.onLine = [&replies](const std::string& line) {
      if (line.find(" PRIVMSG #streamerx :") != std::string::npos) replies.push_back(Clock::now());
    };

    app::Program program;
    if (!finish(settings::save_twitch_bot_settings({"bot-token", "2002", "HelperBot"}))) return 1;
    program.record<twitch::SharedState>().with([](twitch::State& s) {
      s.access_token = "t";
      s.user_name = "StreamerX";
    });
    const auto connected = finish(program.call("connect_twitch_chat", "{}"));
    if (!connected.ok) {
      std::fprintf(stderr, "connect failed: %s\n", connected.json.c_str());
      return 1;
    }
    auto& chat = program.record<twitch_chat::SharedState>();
    if (!waitFor([&] {
          return irc.readers("streamerx") == 1 && twitch_chat::bot_status(chat).ready && chat.sender->USING_BOT_ACCOUNT;
        })) {
      std::fprintf(stderr, "the chat did not come up as the bot\n");
      return 1;
    }
    auto chessSettings = chess::get_chess_settings(program.record<chess::SharedState>());
    chessSettings.enabled = true;
    chessSettings.streamer_color = "random";  // chat plays both sides
    *program.record<chess::SharedState>().CHESS_SETTINGS.lock() = chessSettings;
    chess::start_chess_game(program.record<chess::SharedState>());

    // The floor: a bare client of the same server, reading the same lines.
    auto bareClient = finish([]() -> QCoro::Task<core::Result<twitch_chat::IrcLine>> {
      auto opening = twitch_chat::IrcLine::open(core::endpoint("IRC"));
      auto line = co_await std::move(opening);
      if (!line) co_return line;
      line->post("CAP REQ :twitch.tv/tags twitch.tv/commands");
      line->post("PASS oauth:floor-token");
      line->post("NICK floorclient");
      auto joining = line->write("JOIN #streamerx");
      co_await std::move(joining);
      co_return line;
    }());
    if (!bareClient) return 1;
    auto floorLine = std::make_shared<twitch_chat::IrcLine>(std::move(*bareClient));
    waitFor([&] { return irc.readers("streamerx") == 2; });
    core::spawn(
        [](std::shared_ptr<twitch_chat::IrcLine> line,
           std::vector<std::optional<Clock::time_point>>& bare) -> QCoro::Task<> {
          while (true) {
            auto reading = line->readLine();
            auto got = co_await std::move(reading);
            if (!got || !*got) co_return;
            const auto index = lineIndex(**got);
            if (index >= 0 && index < static_cast<int>(bare.size()))
              bare[static_cast<std::size_t>(index)] = Clock::now();
          }
        }(floorLine, bare),
        "bare reader");

    // Lines go out on a 1 ms tick, each at its time; every tick also looks for moves played.
    const auto start = Clock::now();
    const auto interval = std::chrono::duration_cast<Clock::duration>(1s) / kLinesPerSecond;
    const auto stop = start + std::chrono::seconds(seconds) + 2s;
    int next = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      for (; next < total && start + next * interval <= now; ++next) {
        const auto who = next % 97;
        const bool answered = next % 3 == 0;
        const auto text = answered ? fmt::format("!move {}", kMoves[(next / 3) % 4])
                                   : fmt::format("this is chat line number {} PogChamp", next);
        irc.say("streamerx", fmt::format("viewer{}", who), text,
                fmt::format("badge-info=subscriber/8;badges=subscriber/6,premium/1;color=#1E90FF;display-name=Viewer;"
                            "emotes=;first-msg=0;flags=;id=bench-{:08d};mod=0;room-id=1001;subscriber=1;"
                            "tmi-sent-ts={};turbo=0;user-id={};user-type=",
                            next, 1700000000000LL + next, 4000 + who));
        said[static_cast<std::size_t>(next)] = Clock::now();
      }
      const auto history = program.record<chess::SharedState>().CHESS_STATE.lock()->move_history.size();
      while (played.size() < history) played.push_back(now);
      if (now >= stop) loop.quit();
    });
    tick.start(1);
    loop.exec();
    tick.stop();
    waiting = chat.sender->outbox.size();
    floorLine->close();
    twitch_chat::forget_chat_sender_of(chat);
    finish(program.call("disconnect_twitch_chat", "{}"));
    unsetenv("CORVULINE_IRC_URL");
    unsetenv("CORVULINE_HELIX_URL");
  }
  output.end();

  const auto moves = static_cast<std::size_t>((total + 2) / 3);
  std::vector<double> playedAfter, bareAfter;
  for (std::size_t j = 0; j < played.size() && j < moves; ++j) playedAfter.push_back(millis(played[j] - said[3 * j]));
  for (std::size_t k = 0; k < bare.size(); ++k)
    if (bare[k]) bareAfter.push_back(millis(*bare[k] - said[k]));
  std::size_t most = 0;
  for (std::size_t i = 0, j = 0; j < replies.size(); ++j) {
    while (replies[j] - replies[i] >= kReplyWindow) ++i;
    most = std::max(most, j - i + 1);
  }
  const auto p = spread(playedAfter);
  const auto f = spread(bareAfter);
  const long heard = output.heard.load();
  const long lost = output.lost.load();
  const auto dropped = moves - std::min(moves, replies.size() + waiting);
  std::fprintf(stderr,
               "lines: %d in %d s (%d/s), %zu of them moves that are answered\n"
               "move played after its line: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu of %zu played; target: "
               "every one within 50 ms)\n"
               "  floor, the same lines read by a bare client: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu read)\n"
               "lines the listener lost: %ld, heard %ld of %d (target: 0 lost, every line heard)\n"
               "replies: %zu sent, %zu waiting, %zu dropped from the outbox; most in any 30.25 s: %zu (target: at "
               "most 20)\n",
               total, seconds, kLinesPerSecond, moves, p.p50, p.p99, p.max, played.size(), moves, f.p50, f.p99, f.max,
               bareAfter.size(), lost, heard, total, replies.size(), waiting, dropped, most);
  return 0;
}
