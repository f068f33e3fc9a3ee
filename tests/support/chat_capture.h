#pragma once
// A chat sender joined to "#streamerx" on the loopback chat server, for tests that check what a
// feature writes into the chat: the lines are read where they arrive, at the server.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program.h"
#include "features/twitch_chat/send.h"
#include "fakes/irc/server.h"
#include "features/twitch_chat/state.h"
#include "peers/twitch/state.h"
#include "support/support.h"

namespace testing_support {

class ChatCapture {
 public:
  explicit ChatCapture(app::Program& core) : core_(core) {
    fake.addToken("t", "streamerx");
    setenv("CORVULINE_IRC_URL", fake.url().c_str(), 1);
    core.record<twitch_chat::SharedState>().CHAT_CHANNEL = "streamerx";
    run(twitch_chat::spawn_chat_sender("t", "streamerx", "streamerx", core.record<twitch_chat::SharedState>(),
                                       core.record<twitch::SharedState>().helix_limiter));
    ready = waitUntil([this] { return twitch_chat::bot_status(core_.record<twitch_chat::SharedState>()).ready; });
  }
  ~ChatCapture() {
    // The sender goes first, so that the closing server sends it nowhere else.
    twitch_chat::forget_chat_sender_of(core_.record<twitch_chat::SharedState>());
    unsetenv("CORVULINE_IRC_URL");
  }
  ChatCapture(const ChatCapture&) = delete;
  ChatCapture& operator=(const ChatCapture&) = delete;

  // The texts of every PRIVMSG that reached the server so far.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    const std::string marker = " PRIVMSG #streamerx :";
    for (const auto& l : fake.log())
      if (auto at = l.find(marker); at != std::string::npos) out.push_back(l.substr(at + marker.size()));
    return out;
  }
  // The same, once at least `count` have arrived (or the wait gave up).
  std::vector<std::string> lines(std::size_t count) const {
    waitUntil([&] { return lines().size() >= count; });
    return lines();
  }

  fakes::FakeIrc fake;
  bool ready = false;

 private:
  app::Program& core_;
};

}  // namespace testing_support
