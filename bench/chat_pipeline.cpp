// The chat reader's handling of 100,000 real-shaped tagged lines (the reader's print of the line,
// parse, broadcast, the unified record, the store with one page receiving "chat-message", and the
// command listener hearing each line, with every line each of them prints), beside parsing alone
// on the same lines: lines per second of both and the ratio of their times per line. The lines
// come in bursts of a few hundred, as reads of a busy socket give them, with a turn of the event
// loop after each, where the listener runs. Standard output is written as the program writes it,
// by its console thread. Target, with standard output sent to a file: the pipeline within 30 times
// the parser's time per line, and at least 50,000 lines per second on one core.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/chat_route.h"
#include "app/state.h"
#include "shell/handle.h"
#include "features/twitch_chat/lines.h"
#include "features/twitch_chat/listener.h"
#include "features/twitch_chat/reader.h"
#include "core/console.h"
#include "core/logging.h"
#include "shell/events.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLines = 100'000;
// Fewer than the broadcast holds, so the listener hears every line.
constexpr int kBurst = 250;

std::vector<std::string> realShapedLines() {
  std::vector<std::string> lines;
  lines.reserve(kLines);
  for (int i = 0; i < kLines; ++i) {
    const int who = i % 97;
    lines.push_back(fmt::format(
        "@badge-info=subscriber/8;badges=subscriber/6,premium/1;client-nonce=8f1c0b2e9d7a4c3b;color=#{:06X};"
        "display-name=Viewer{};emotes=;first-msg=0;flags=;id=6b3c1e2a-9f0d-4b8e-a1c7-{:012d};mod=0;"
        "returning-chatter=0;room-id=1001;subscriber=1;tmi-sent-ts={};turbo=0;user-id={};user-type= "
        ":viewer{}!viewer{}@viewer{}.tmi.twitch.tv PRIVMSG #streamer :this is chat line number {} PogChamp\r\n",
        (who * 2654435761u) & 0xFFFFFF, who, i, 1700000000000LL + i, 4000 + who, who, who, who, i));
  }
  return lines;
}

double perSecond(Clock::duration took) { return kLines / std::chrono::duration<double>(took).count(); }

}  // namespace

int main(int argc, char** argv) {
  // A private home: the listener reads the watch-together settings.
  QTemporaryDir home;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8().constData(), 1);
  QCoreApplication application(argc, argv);
  core::initLogging();
  const core::ConsoleThread console;
  const auto lines = realShapedLines();

  std::size_t parsed = 0;
  const auto parseStart = Clock::now();
  for (const auto& line : lines) parsed += twitch_chat::parse_privmsg(line).has_value() ? 1 : 0;
  const auto parseTook = Clock::now() - parseStart;

  state::AppState state;
  shell::EventBus events;
  std::size_t received = 0;
  events.addPage("main",
                 [&received](const std::string&, const std::string& payload) { received += payload.size() > 0; });
  app::Handle handle;
  handle.state = &state;
  handle.events = &events;
  state.twitch_chat.CHAT_APP_HANDLE = &handle;
  state.twitch_chat.CHAT_SENDER = std::make_shared<twitch_chat::ChatBroadcast>(twitch_chat::kBroadcastCapacity);
  app::registerChatRoute(state);
  twitch_chat::spawn_chat_command_listener(state.twitch_chat.CHAT_SENDER->subscribe(), state.twitch_chat);
  twitch_chat::LineSinks sinks{state.twitch_chat, state.chat, state.chat_notifications};
  // The listener reads its settings once before the first line.
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();

  const auto pipeStart = Clock::now();
  for (int i = 0; i < kLines; ++i) {
    twitch_chat::show_irc_line(lines[static_cast<std::size_t>(i)]);
    twitch_chat::handle_chat_line(sinks, lines[static_cast<std::size_t>(i)]);
    if ((i + 1) % kBurst == 0) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  const auto pipeTook = Clock::now() - pipeStart;

  const double ratio =
      std::chrono::duration<double>(pipeTook).count() / std::chrono::duration<double>(parseTook).count();
  std::fprintf(stderr,
               "parse_privmsg: %zu lines, %.0f lines/s\n"
               "pipeline:      %d lines, %.0f lines/s (%zu page events)\n"
               "ratio of time per line: %.1f (target at most 30); pipeline target at least 50000 lines/s\n",
               parsed, perSecond(parseTook), kLines, perSecond(pipeTook), received, ratio);
  return 0;
}
