#include "features/twitch_chat/send.h"

#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "peers/settings.h"
#include "features/twitch/session.h"
#include "peers/twitch/irc/connection.h"
#include "features/twitch_chat/lines.h"
#include "core/deadline.h"
#include "core/endpoint.h"
#include "core/logging.h"

namespace twitch_chat {

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstRetry = 2s;
constexpr auto kJoinAnswer = 500ms;
constexpr int kAttempts = 5;

auto logger() { return core::log("twitch_chat"); }

template <class... Args>
void say(fmt::format_string<Args...> text, Args&&... args) {
  core::say(fmt::format(text, std::forward<Args>(args)...));
}

// The pages learn of the sending side as get_chat_bot_status would answer now. A retired sender
// speaks for nobody.
void tell(const ChatSender& s) {
  if (s.retired || !s.irc) return;
  s.irc->sender_status.publishRecord(
      ChatBotStatus{s.CHAT_BOT_READY, s.CHAT_BOT_RECONNECT_COUNT, s.CHAT_BOT_LAST_ERROR});
}

std::chrono::milliseconds backoff(int attempt) { return std::chrono::milliseconds(200 << attempt); }

// Takes `line` out of the writer's place and closes it, when it is still there. With the writer's
// lock held.
void dropWriter(ChatSender& s, const std::shared_ptr<IrcLine>& line) {
  if (s.CHAT_WRITER != line) return;
  s.CHAT_WRITER.reset();
  line->close();
}

QCoro::Task<bool> reconnect(std::shared_ptr<ChatSender> s);

// The sending connection is read for two reasons only: Twitch closes a connection that never
// answers its PING, and a close from the server must not wait for the next write to be noticed.
// Ends quietly once the line is no longer the writer (replaced, or closed by us).
QCoro::Task<> readSender(std::shared_ptr<ChatSender> s, std::shared_ptr<IrcLine> line) {
  auto stillOurs = [&] { return !s->retired && s->CHAT_WRITER == line; };
  while (true) {
    auto reading = line->readLine();
    auto got = co_await std::move(reading);
    if (!stillOurs()) co_return;
    if (got && *got) {
      const auto& raw = **got;
      if (raw.starts_with("PING")) {
        auto pendingSlot = s->writerLock.lock();
        auto slot = co_await std::move(pendingSlot);
        if (!stillOurs()) co_return;
        auto ponging = line->write("PONG :tmi.twitch.tv");
        auto ponged = co_await std::move(ponging);
        static_cast<void>(ponged);  // a failed answer shows as the connection's end on the next read
      } else if (command_of(raw) == "NOTICE") {
        say("⚠️ Chat bot: {}", QString::fromStdString(raw).trimmed().toStdString());
      }
      continue;
    }
    const std::string why = got ? std::string("connection closed by the server") : got.error().text;
    {
      auto pendingSlot2 = s->writerLock.lock();
      auto slot = co_await std::move(pendingSlot2);
      if (!stillOurs()) co_return;
      dropWriter(*s, line);
      s->CHAT_BOT_READY = false;
      s->CHAT_BOT_LAST_ERROR = fmt::format("Send failed: {}", why);
    }
    tell(*s);
    say("❌ Chat bot: Sender connection lost: {}", why);
    auto reconnecting = reconnect(s);
    co_await std::move(reconnecting);
    co_return;
  }
}

// Puts a new connection in the writer's place, closing the one there, and starts reading it.
// With the writer's lock held.
void install(const std::shared_ptr<ChatSender>& s, std::shared_ptr<IrcLine> line) {
  if (auto old = std::exchange(s->CHAT_WRITER, line)) old->close();
  core::spawn(readSender(s, std::move(line)), "chat sender reader");
}

QCoro::Task<bool> reconnect(std::shared_ptr<ChatSender> s) {
  if (s->retired) co_return false;
  const auto credentials = s->CHAT_CREDENTIALS;
  if (!credentials) {
    say("❌ Chat bot: No credentials available for reconnection");
    co_return false;
  }
  const auto attempt = ++s->CHAT_BOT_RECONNECT_COUNT;
  if (attempt > kMaxReconnects) {
    logger()->error("❌ Chat bot: Maximum reconnection attempts ({}) reached", kMaxReconnects);
    s->CHAT_BOT_LAST_ERROR = "Maximum reconnection attempts reached";
    tell(*s);
    co_return false;
  }
  logger()->info("🔄 Chat bot: Reconnecting sender (attempt {})", attempt);
  {
    auto pendingSlot3 = s->writerLock.lock();
    auto slot = co_await std::move(pendingSlot3);
    if (auto old = std::exchange(s->CHAT_WRITER, nullptr)) old->close();
  }
  s->CHAT_BOT_READY = false;
  tell(*s);
  auto opening = create_chat_sender_connection(credentials->token, credentials->nick, credentials->channel);
  auto opened = co_await std::move(opening);
  if (s->retired) {
    if (opened) opened->close();
    co_return false;
  }
  if (!opened) {
    say("❌ Chat bot: Reconnection failed: {}", opened.error());
    s->CHAT_BOT_LAST_ERROR = opened.error().text;
    tell(*s);
    co_return false;
  }
  {
    auto pendingSlot4 = s->writerLock.lock();
    auto slot = co_await std::move(pendingSlot4);
    install(s, std::make_shared<IrcLine>(std::move(*opened)));
    s->CHAT_BOT_READY = true;
    s->CHAT_BOT_LAST_ERROR.reset();
  }
  tell(*s);
  say("✅ Chat bot: Sender reconnected successfully");
  co_return true;
}

void startKeepalive(const std::shared_ptr<ChatSender>& s, std::uint64_t generation) {
  if (s->retired || s->keepalive != generation) return;  // a newer sender has its own
  core::spawn(spawn_chat_sender_keepalive(s, generation), "chat sender keep-alive");
}

QCoro::Task<> runSender(std::shared_ptr<ChatSender> s, SenderCredentials login, std::uint64_t generation) {
  say("🤖 Chat bot: Starting sender for #{} (as {})", login.channel, login.nick);
  auto opening = create_chat_sender_connection(login.token, login.nick, login.channel);
  auto opened = co_await std::move(opening);
  if (s->retired) {
    if (opened) opened->close();
    co_return;
  }
  if (opened) {
    {
      auto pendingSlot5 = s->writerLock.lock();
      auto slot = co_await std::move(pendingSlot5);
      install(s, std::make_shared<IrcLine>(std::move(*opened)));
      s->CHAT_BOT_READY = true;
      s->CHAT_BOT_RECONNECT_COUNT = 0;
      s->CHAT_BOT_LAST_ERROR.reset();
    }
    tell(*s);
    say("✅ Chat bot: Sender ready for #{} (as {})", login.channel, login.nick);
    startKeepalive(s, generation);
    co_return;
  }
  say("❌ Chat bot: Failed to start sender: {}", opened.error());
  s->CHAT_BOT_READY = false;
  s->CHAT_BOT_LAST_ERROR = opened.error().text;
  tell(*s);
  auto pendingSleep = core::clock().sleep(kFirstRetry, s->serving.view());
  co_await std::move(pendingSleep);
  auto reconnecting = reconnect(s);
  if (co_await std::move(reconnecting)) {
    say("✅ Chat bot: Sender recovered after initial failure");
    startKeepalive(s, generation);
  }
}

using BotCheck = std::optional<core::Result<twitch::TwitchUser>>;

// The bot's account as Twitch sees its token, or nothing when Twitch gives no answer within the
// limit on the clock (the late answer is dropped).
QCoro::Task<BotCheck> checkBotToken(std::string token, std::shared_ptr<twitch::HelixLimiter> limiter) {
  auto asking = core::withDeadline(twitch::look_up_user(std::move(token), std::move(limiter)), kBotCheckLimit);
  co_return co_await std::move(asking);
}

// Waits until the last window holds room for one more line from the account.
QCoro::Task<> waitForRoom(std::shared_ptr<ChatSender> s) {
  while (!s->retired) {
    const auto limit = s->USING_BOT_ACCOUNT ? kBotLinesPerWindow : kBroadcasterLinesPerWindow;
    const auto now = core::clock().now();
    while (!s->recent.empty() && now - s->recent.front() >= kSendWindow) s->recent.pop_front();
    if (s->recent.size() < limit) co_return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(s->recent.front() + kSendWindow - now);
    auto pendingSleep2 = core::clock().sleep(wait, s->serving.view());
    co_await std::move(pendingSleep2);
  }
}

void forgetOldLines(ChatSender& s) {
  const auto now = core::clock().now();
  while (!s.written.empty() && now - s.written.front().first >= kSendWindow) s.written.pop_front();
}

// One line of the outbox, in its turn: the only writer of chat lines, so the window counts all.
QCoro::Task<> sendLine(std::shared_ptr<ChatSender> s, std::string text) {
  bool noted = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Every write waits for room, a retry as well: the one before may have reached the server.
    auto waiting = waitForRoom(s);
    co_await std::move(waiting);
    if (s->retired) co_return;
    if (!std::exchange(noted, true)) {
      // Noted before it goes out: its copy may come back before the write has finished.
      forgetOldLines(*s);
      s->written.emplace_back(core::clock().now(), trimmed(text));
    }
    const auto channel = s->channel();
    auto pendingSlot6 = s->writerLock.lock();
    auto slot = co_await std::move(pendingSlot6);
    const auto line = s->CHAT_WRITER;
    if (line && channel) {
      auto writing = line->write(fmt::format("PRIVMSG #{} :{}", one_line(*channel), text));
      auto written = co_await std::move(writing);
      // Counted from when the write ended, which is no earlier than the server had it.
      s->recent.push_back(core::clock().now());
      if (written) {
        say("📤 Sent to chat: {}", text);
        s->CHAT_BOT_RECONNECT_COUNT = 0;
        tell(*s);
        co_return;
      }
      say("❌ Failed to send chat message (attempt {}): {}", attempt + 1, written.error());
      s->CHAT_BOT_READY = false;
      s->CHAT_BOT_LAST_ERROR = fmt::format("Send failed: {}", written.error());
      tell(*s);
      dropWriter(*s, line);
      slot.release();
      if (attempt < kAttempts - 1) {
        say("🔄 Attempting to reconnect chat sender...");
        auto reconnecting = reconnect(s);
        if (co_await std::move(reconnecting)) continue;
      }
    } else {
      say("⚠️ Chat writer not ready (attempt {}), trying to reconnect...", attempt + 1);
      slot.release();
      if (channel) {
        auto reconnecting = reconnect(s);
        if (co_await std::move(reconnecting)) continue;
      }
    }
    auto pendingSleep3 = core::clock().sleep(backoff(attempt), s->serving.view());
    co_await std::move(pendingSleep3);
  }
  say("❌ CRITICAL: Could not send chat message after 5 attempts with reconnection: {}", text);
  s->CHAT_BOT_LAST_ERROR = fmt::format("Failed after 5 attempts: {}", text);
  tell(*s);
}

// Takes the replies out of the outbox one at a time, oldest first, until it is empty. A reply
// stays in the outbox until the window has room for it, so the bound counts every unsent one.
QCoro::Task<> drain(std::shared_ptr<ChatSender> s) {
  while (!s->retired && !s->outbox.empty()) {
    auto waiting = waitForRoom(s);
    co_await std::move(waiting);
    if (s->retired || s->outbox.empty()) break;
    auto next = std::move(s->outbox.front());
    s->outbox.pop_front();
    // Whatever went while the one before waited for its turn is told once, as the outbox moves on.
    if (const auto dropped = std::exchange(s->dropped, 0))
      logger()->warn("Chat replies dropped: {} waiting for Twitch's send limit", dropped);
    for (auto& piece : chat_lines(next.text)) {
      auto sending = sendLine(s, std::move(piece));
      co_await std::move(sending);
      if (s->retired) break;
    }
  }
  s->draining = false;
}

void enqueue(const std::shared_ptr<ChatSender>& s, std::string text,
             std::shared_ptr<core::OneShot<bool>::Sender> done) {
  if (s->retired) return;
  s->outbox.push_back({std::move(text), std::move(done)});
  while (s->outbox.size() > kOutboxLimit) {
    s->outbox.pop_front();
    ++s->dropped;
  }
  if (std::exchange(s->draining, true)) return;
  core::spawn(drain(s), "chat outbox");
}

}  // namespace

std::optional<std::string> ChatSender::channel() const {
  if (retired || !irc) return std::nullopt;
  return irc->CHAT_CHANNEL;
}

void retire_chat_sender(ChatSender& s) {
  s.retired = true;
  s.outbox.clear();  // whoever waits for one of them hears that it is over
  if (auto line = std::exchange(s.CHAT_WRITER, nullptr)) line->close();
  s.serving.end();
}

void forget_chat_sender_of(SharedState& irc) {
  retire_chat_sender(*irc.sender);
  irc.sender = std::make_shared<ChatSender>();
}

ChatBotStatus bot_status(const SharedState& irc) {
  const auto& s = *irc.sender;
  return ChatBotStatus{s.CHAT_BOT_READY, s.CHAT_BOT_RECONNECT_COUNT, s.CHAT_BOT_LAST_ERROR};
}

void publish_bot_status(const SharedState& irc) { tell(*irc.sender); }

void keep_connect_outcome(const SharedState& irc, std::optional<std::string> error) {
  auto& s = *irc.sender;
  if (s.retired) return;
  s.irc = &irc;
  s.CHAT_BOT_LAST_ERROR = std::move(error);
  tell(s);
}

bool take_own_line(const SharedState& irc, std::string_view login, std::string_view text) {
  auto& s = *irc.sender;
  if (!s.CHAT_CREDENTIALS || lowered(login) != s.CHAT_CREDENTIALS->nick) return false;
  forgetOldLines(s);
  const auto line = trimmed(text);
  auto it = std::find_if(s.written.begin(), s.written.end(), [&](const auto& w) { return w.second == line; });
  if (it == s.written.end()) return false;
  s.written.erase(it);
  return true;
}

QCoro::Task<> spawn_chat_sender(std::string access_token, std::string user_name, std::string channel,
                                const SharedState& irc, std::shared_ptr<twitch::HelixLimiter> limiter) {
  auto s = irc.sender;
  s->irc = &irc;
  const auto generation = ++s->keepalive;  // ends the keep-alive of the sender before

  SenderCredentials login{std::move(access_token), lowered(user_name), std::move(channel)};
  bool usingBot = false;
  auto reading = settings::get_twitch_bot_settings();
  auto bot = co_await std::move(reading);
  if (bot) {
    auto checking = checkBotToken(bot->access_token, std::move(limiter));
    auto verdict = co_await std::move(checking);
    if (verdict && *verdict) {
      logger()->info("[Chat] Using bot account '{}' for sending messages", bot->user_name);
      login.token = bot->access_token;
      login.nick = lowered((*verdict)->login);
      usingBot = true;
    } else {
      logger()->warn("[Chat] Bot token invalid or expired, falling back to main account");
    }
  }
  if (s->retired) co_return;
  s->USING_BOT_ACCOUNT = usingBot;
  s->CHAT_CREDENTIALS = login;
  core::spawn(runSender(s, std::move(login), generation), "chat sender");
}

QCoro::Task<core::Result<IrcLine>> create_chat_sender_connection(std::string access_token, std::string nick,
                                                                 std::string channel) {
  auto opening = IrcLine::open(core::endpoint("IRC"));
  auto opened = co_await std::move(opening);
  if (!opened) co_return core::fail(opened.error().kind, fmt::format("Failed to connect: {}", opened.error()));
  auto& line = *opened;
  const std::pair<std::string, const char*> steps[] = {
      {fmt::format("PASS oauth:{}", one_line(access_token)), "Failed to send PASS: {}"},
      {fmt::format("NICK {}", one_line(lowered(nick))), "Failed to send NICK: {}"},
      {fmt::format("JOIN #{}", one_line(channel)), "Failed to send JOIN: {}"},
  };
  for (const auto& [text, failure] : steps) {
    auto writing = line.write(text);
    auto written = co_await std::move(writing);
    if (!written) co_return core::fail(written.error().kind, fmt::format(fmt::runtime(failure), written.error()));
  }
  // A moment for the server to take the join before the first line goes out; its answer ends the
  // wait early. A refusal is not judged here: the reader sees the server close the connection.
  const auto deadline = core::clock().now() + kJoinAnswer;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - core::clock().now());
    if (left <= 0ms) break;
    auto reading = line.readLine(left);
    auto got = co_await std::move(reading);
    if (!got || !*got) break;
    const auto command = command_of(**got);
    if (command == "JOIN") break;
    if (command == "NOTICE") say("⚠️ Chat bot: {}", QString::fromStdString(**got).trimmed().toStdString());
    if (command == "PING") {
      auto ponging = line.write("PONG :tmi.twitch.tv");
      co_await std::move(ponging);
    }
  }
  co_return std::move(line);
}

QCoro::Task<bool> reconnect_chat_sender(std::shared_ptr<ChatSender> sender) {
  auto reconnecting = reconnect(std::move(sender));
  co_return co_await std::move(reconnecting);
}

QCoro::Task<> spawn_chat_sender_keepalive(std::shared_ptr<ChatSender> s, std::uint64_t generation) {
  say("🔄 Chat bot: Keep-alive task started");
  while (true) {
    auto pendingSleep4 = core::clock().sleep(kKeepAliveEvery, s->serving.view());
    co_await std::move(pendingSleep4);
    if (s->retired || s->keepalive != generation) break;
    if (!s->channel()) {
      say("🔄 Chat bot: Keep-alive stopping (no channel)");
      break;
    }
    auto pendingSlot7 = s->writerLock.lock();
    auto slot = co_await std::move(pendingSlot7);
    if (const auto line = s->CHAT_WRITER) {
      auto pinging = line->write("PING :keepalive");
      auto pinged = co_await std::move(pinging);
      if (pinged) continue;
      say("❌ Chat bot: Keep-alive write failed: {}", pinged.error());
      s->CHAT_BOT_READY = false;
      s->CHAT_BOT_LAST_ERROR = fmt::format("Keep-alive failed: {}", pinged.error());
      tell(*s);
      dropWriter(*s, line);
      slot.release();
      say("🔄 Chat bot: Proactively reconnecting...");
      auto reconnecting = reconnect(s);
      if (co_await std::move(reconnecting)) say("✅ Chat bot: Proactive reconnection successful");
    } else {
      say("⚠️ Chat bot: Keep-alive found no writer, attempting reconnect...");
      slot.release();
      auto reconnecting = reconnect(s);
      if (co_await std::move(reconnecting)) say("✅ Chat bot: Reconnection from keep-alive successful");
    }
  }
  say("🔄 Chat bot: Keep-alive task ended");
}

void post_chat_message(const std::shared_ptr<ChatSender>& s, std::string text) { enqueue(s, std::move(text), nullptr); }

QCoro::Task<> send_chat_message(std::shared_ptr<ChatSender> s, std::string text) {
  auto [done, outcome] = core::OneShot<bool>::make();
  enqueue(s, std::move(text), std::move(done));
  co_await outcome;
}

}  // namespace twitch_chat
