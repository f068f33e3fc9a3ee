#include "features/twitch_chat/reader.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "features/chat/store.h"
#include "shell/handle.h"
#include "features/twitch/session.h"
#include "peers/twitch/irc/connection.h"
#include "features/twitch_chat/listener.h"
#include "features/twitch_chat/send.h"
#include "core/endpoint.h"
#include "core/logging.h"

namespace twitch_chat {

namespace {

// What a reading connection signs in with; kept by its reader to join again when asked to.
struct Login {
  std::string token;
  std::string name;  // the login: nick and channel alike
};

template <class... Args>
void say(fmt::format_string<Args...> text, Args&&... args) {
  core::say(fmt::format(text, std::forward<Args>(args)...));
}

// The session keeps the display name. It is the login in other letter case when it is plain
// ASCII; a name in other letters is only the display name, so the login is asked of Helix.
QCoro::Task<core::Result<std::string>> loginOf(std::string token, std::string displayName,
                                               std::shared_ptr<twitch::HelixLimiter> limiter) {
  const bool plain = !displayName.empty() && std::ranges::all_of(displayName, [](unsigned char c) {
    return c < 0x80 && (std::isalnum(c) || c == '_');
  });
  if (plain) {
    std::ranges::transform(displayName, displayName.begin(), [](unsigned char c) { return std::tolower(c); });
    co_return displayName;
  }
  auto asking = twitch::look_up_user(std::move(token), std::move(limiter));
  auto user = co_await std::move(asking);
  if (!user) co_return core::fail(std::move(user.error()));
  co_return user->login;
}

// Opens a reading connection and signs in and joins, without waiting for the server's answer: a
// refused login reaches only the reader's log, when the server then closes the connection.
QCoro::Task<core::Result<IrcLine>> signIn(const Login& login) {
  auto opening = IrcLine::open(core::endpoint("IRC"));
  auto opened = co_await std::move(opening);
  if (!opened)
    co_return core::fail(opened.error().kind, fmt::format("Failed to connect to Twitch IRC: {}", opened.error()));
  auto& line = *opened;
  const std::pair<std::string, const char*> steps[] = {
      {"CAP REQ :twitch.tv/tags twitch.tv/commands", "Failed to send CAP REQ: {}"},
      {fmt::format("PASS oauth:{}", login.token), "Failed to send PASS: {}"},
      {fmt::format("NICK {}", login.name), "Failed to send NICK: {}"},
      {fmt::format("JOIN #{}", login.name), "Failed to send JOIN: {}"},
  };
  for (const auto& [text, failure] : steps) {
    auto writing = line.write(text);
    auto written = co_await std::move(writing);
    if (!written) co_return core::fail(written.error().kind, fmt::format(fmt::runtime(failure), written.error()));
  }
  co_return std::move(line);
}

// Ends the attempt however it ends.
struct Attempt {
  SharedState& irc;
  ~Attempt() { irc.CHAT_CONNECTING = false; }
};

QCoro::Task<> readChat(std::shared_ptr<IrcLine> line, Login login, std::uint64_t generation, LineSinks sinks) {
  auto& irc = sinks.irc;
  const auto alive = irc.lifetime.view();
  auto current = [&] { return irc.generation == generation; };
  say("📡 Starting chat reader loop...");
  while (current()) {
    auto reading = line->readLine();
    auto got = co_await std::move(reading);
    if (!alive) co_return;  // the state record went, and closed this connection
    if (!current()) break;
    if (!got) {
      say("❌ Error reading from IRC: {}", got.error());
      break;
    }
    if (!*got) {
      say("❌ Twitch IRC connection closed");
      break;
    }
    const std::string& raw = **got;
    show_irc_line(raw);
    if (raw.size() >= 4 && raw.starts_with("PING")) {
      say("🏓 Received PING, sending PONG");
      auto ponging = line->write("PONG :tmi.twitch.tv");
      auto ponged = co_await std::move(ponging);
      if (!alive) co_return;
      if (!ponged) {
        say("❌ Failed to send PONG: {}", ponged.error());
        break;
      }
      continue;
    }
    if (command_of(raw) == "RECONNECT") {
      // The server is going away: join on a new connection first, then let the old one go, so
      // the broadcast, the listener and the connected state carry on without a gap.
      say("🔄 Twitch asked to reconnect, joining again");
      auto joining = signIn(login);
      auto fresh = co_await std::move(joining);
      if (!alive) co_return;
      if (!current()) break;  // the new connection goes with `fresh`
      if (!fresh) {
        say("❌ Reconnect failed: {}", fresh.error());
        continue;  // the old connection is read until the server closes it
      }
      while (auto left = line->bufferedLine()) handle_chat_line(sinks, *left);
      line->close();
      line = std::make_shared<IrcLine>(std::move(*fresh));
      irc.reading = line;
      continue;
    }
    handle_chat_line(sinks, raw);
  }
  line->close();
  if (!current()) co_return;  // a newer connection took over
  irc.CHAT_CONNECTED = false;
  irc.reading.reset();
  publish_chat_status(irc);
  say("🔌 Twitch chat disconnected from #{}", login.name);
}

}  // namespace

SharedState::SharedState() : sender(std::make_shared<ChatSender>()) {}

SharedState::~SharedState() {
  lifetime.end();
  if (reading) reading->close();
  retire_chat_sender(*sender);
}

void publish_chat_status(const SharedState& irc) {
  irc.reading_status.publishRecord(ChatStatus{irc.CHAT_CONNECTED, irc.CHAT_CHANNEL});
}

void show_irc_line(std::string_view raw) {
  // A line that ends in ASCII at both ends once its ASCII white space is cut is shown as it is;
  // only one with another character at an end, which may be white space of its own, is trimmed
  // by Unicode's rules.
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  std::string_view shown = raw;
  while (!shown.empty() && space(shown.front())) shown.remove_prefix(1);
  while (!shown.empty() && space(shown.back())) shown.remove_suffix(1);
  if (shown.empty()) return;
  if (plain(shown.front()) && plain(shown.back())) return say("📨 IRC: {}", shown);
  say("📨 IRC: {}", trimmed(shown));
}

void handle_chat_line(LineSinks& sinks, std::string_view line) {
  auto record = parse_privmsg(line);
  if (!record) return;
  say("💬 Chat: {} said: {}", record->username, record->message);
  // A "/me" line is a viewer's words, never a command: it is shown, not heard by the listener.
  if (sinks.irc.CHAT_SENDER && !record->action) sinks.irc.CHAT_SENDER->send(*record);
  auto message = chat::ChatMessage::create("twitch", record->username, record->message, record->color);
  if (const auto* handle = sinks.irc.CHAT_APP_HANDLE) chat::add_chat_message(*handle, sinks.chat, std::move(message));
  else chat::store_chat_message(sinks.chat, std::move(message));
}

QCoro::Task<core::Result<ChatStatus>> connect_twitch_chat(SharedState& irc, twitch::SharedState& session,
                                                          chat::SharedState& chat,
                                                          chat_notifications::SharedState& notifications,
                                                          app::Handle& handle) {
  irc.CHAT_APP_HANDLE = &handle;
  if (irc.CHAT_CONNECTED) {
    say("ℹ️ Twitch chat already connected, skipping");
    co_return ChatStatus{true, irc.CHAT_CHANNEL};
  }
  if (irc.CHAT_CONNECTING) {
    say("ℹ️ Twitch chat already connecting, skipping");
    co_return ChatStatus{false, std::nullopt};
  }
  irc.CHAT_CONNECTING = true;
  Attempt attempt{irc};
  // Without the reading connection no sender starts: its failure is what the bot pill shows.
  auto failed = [&irc](core::Error error) -> core::Result<ChatStatus> {
    keep_connect_outcome(irc, error.text);
    return core::fail(std::move(error));
  };

  auto [token, userName] = session.with([](twitch::State& s) { return std::pair(s.access_token, s.user_name); });
  if (!token) co_return failed(core::Error{core::ErrorKind::NotConnected, 0, "Not authenticated with Twitch"});
  if (!userName) co_return failed(core::Error{core::ErrorKind::NotConnected, 0, "No username"});
  say("🔌 Connecting to Twitch IRC as {}...", *userName);

  auto naming = loginOf(*token, *userName, session.helix_limiter);
  auto name = co_await std::move(naming);
  if (!name) co_return failed(std::move(name.error()));
  Login login{*token, *name};
  auto joining = signIn(login);
  auto opened = co_await std::move(joining);
  if (!opened) co_return failed(std::move(opened.error()));
  say("📺 Joined #{}", login.name);
  keep_connect_outcome(irc, std::nullopt);

  // Only one reader at a time: an older reading connection is closed, and its reader ends
  // without touching the state.
  ++irc.generation;
  if (irc.reading) irc.reading->close();
  irc.reading = std::make_shared<IrcLine>(std::move(*opened));
  if (irc.CHAT_SENDER) irc.CHAT_SENDER->close();  // ends the previous channel's listener
  irc.CHAT_SENDER = std::make_shared<ChatBroadcast>(kBroadcastCapacity);
  // Subscribed before the reader starts, so the listener hears every line from the first one.
  auto listening = irc.CHAT_SENDER->subscribe();
  irc.CHAT_CONNECTED = true;
  irc.CHAT_CHANNEL = login.name;
  publish_chat_status(irc);
  say("✅ Connected to Twitch IRC successfully!");

  core::spawn(readChat(irc.reading, login, irc.generation, LineSinks{irc, chat, notifications}), "chat reader");
  // The sending side signs in on a connection of its own, as the bot account when one is saved.
  auto spawning = spawn_chat_sender(login.token, login.name, login.name, irc, session.helix_limiter);
  co_await std::move(spawning);
  spawn_chat_command_listener(std::move(listening), irc);
  co_return ChatStatus{true, login.name};
}

QCoro::Task<ChatStatus> get_chat_status(SharedState& irc) {
  co_return ChatStatus{irc.CHAT_CONNECTED, irc.CHAT_CHANNEL};
}

}  // namespace twitch_chat
