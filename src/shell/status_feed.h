#pragma once
// A peer's status as the pages mirror it. Every change of the record that the peer's status
// command answers is sent once, as the event "<peer>-status-changed" carrying that record, so no
// screen has to ask again to stay true. The application attaches the event bus; a feed without
// one (a test's bare state record) keeps the last record and sends nothing.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/json.h"

namespace shell {

class EventBus;

class StatusFeed {
 public:
  using Sink = std::function<void(const std::string& event, const core::json::Json& status)>;

  explicit StatusFeed(std::string event) : event_(std::move(event)) {}
  StatusFeed(const StatusFeed&) = delete;
  StatusFeed& operator=(const StatusFeed&) = delete;

  const std::string& event() const { return event_; }

  // Where the records go from now on: the pages' event bus, or a test's sink (which must not call
  // back into the feed).
  void attach(shell::EventBus* bus);
  void attach(Sink sink);

  // Sends the record when it differs from the last one sent. Callable from any thread, and from
  // the holders of a const state record: reporting a change changes nothing of the peer.
  void publish(core::json::Json status) const;

  template <class T>
  void publishRecord(const T& record) const {
    publish(core::json::write(record));
  }

  // The last record sent; none before the first change.
  std::optional<core::json::Json> last() const;

 private:
  std::string event_;
  mutable std::mutex m_;
  Sink sink_;
  mutable std::optional<core::json::Json> last_;
};

}  // namespace shell
