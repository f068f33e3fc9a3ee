#include "shell/status_feed.h"

#include "shell/events.h"

namespace shell {

void StatusFeed::attach(shell::EventBus* bus) {
  if (!bus) return attach(Sink{});
  // At once, so that a command's answer never reaches the page before the change it made.
  attach([bus](const std::string& event, const core::json::Json& status) { bus->emitNow(event, status); });
}

void StatusFeed::attach(Sink sink) {
  std::lock_guard lk(m_);
  sink_ = std::move(sink);
}

void StatusFeed::publish(core::json::Json status) const {
  // Sent under the lock, so that two changes reach the pages in the order they were made.
  std::lock_guard lk(m_);
  if (last_ && *last_ == status) return;
  last_ = status;
  if (sink_) sink_(event_, status);
}

std::optional<core::json::Json> StatusFeed::last() const {
  std::lock_guard lk(m_);
  return last_;
}

}  // namespace shell
