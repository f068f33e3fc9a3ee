#pragma once
// The YouTube live chat's connection state. Touched only by the commands and the poll loop on the
// main thread's event loop, so it needs no lock; any member may change across a co_await, so a
// test and the change it guards are never split by one.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/status_feed.h"
#include "core/async.h"

namespace app {
struct Handle;
}

namespace youtube_chat {

// One poll loop's stop switch. Stopping ends the loop at its next step, a wait included: the
// wait is cut short rather than sat out.
class PollTask {
 public:
  void stop();
  bool stopped() const { return stopped_; }
  // Waits `length` on core::clock(), or less when stopped meanwhile.
  QCoro::Task<> wait(std::chrono::milliseconds length);

 private:
  bool stopped_ = false;
  std::shared_ptr<core::OneShot<bool>::Sender> wake_;
};

struct SharedState {
  bool YOUTUBE_CONNECTED = false;   // a poll loop should be running
  bool YOUTUBE_CONNECTING = false;  // a connect is under way
  std::optional<std::string> YOUTUBE_LIVE_CHAT_ID;
  std::shared_ptr<PollTask> YOUTUBE_POLL_TASK;
  // Once a page has set it, new lines are announced to the pages; before, only stored.
  const app::Handle* YOUTUBE_APP_HANDLE = nullptr;
  std::atomic<std::uint64_t> STATUS_CHECK_COUNT = 0;
  // Why the chat being polled gives no lines although the connection stands (YouTube says the
  // chat ended, is disabled or is gone); cleared by a connect, a disconnect and a good answer.
  std::optional<std::string> YOUTUBE_ERROR;

  // Tells the pages of each change of what get_youtube_chat_status answers.
  shell::StatusFeed status{"youtube-chat-status-changed"};
};

}  // namespace youtube_chat
