/*
 * Routes named events to page sinks and listeners. The emits, except emitNow on the main thread,
 * append to a queue that one posted task drains in order through deliver. One mutex guards the
 * registrations, another the queue, and neither is held while a sink or listener runs.
 */
#include "shell/events.h"

#include <vector>

#include "core/async.h"
#include "core/logging.h"

namespace shell {

int EventBus::listen(std::string name, Listener fn) {
  std::lock_guard lk(m_);
  // Listeners and pages share this counter, so an id given to the wrong removal method matches
  // nothing.
  int id = nextId_++;
  listeners_.emplace(std::move(name), std::make_pair(id, std::make_shared<Listener>(std::move(fn))));
  return id;
}

void EventBus::unlisten(int id) {
  std::lock_guard lk(m_);
  // The map is keyed by event name, so removal by id scans it whole; an unknown id removes
  // nothing.
  std::erase_if(listeners_, [id](const auto& entry) { return entry.second.first == id; });
}

int EventBus::addPage(std::string windowLabel, PageSink sink) {
  std::lock_guard lk(m_);
  int id = nextId_++;
  pages_.emplace(id, std::make_pair(std::move(windowLabel), std::make_shared<PageSink>(std::move(sink))));
  return id;
}

void EventBus::removePage(int id) {
  std::lock_guard lk(m_);
  pages_.erase(id);
}

void EventBus::emit(std::string name, core::json::Json payload) {
  queue(Queued{std::nullopt, std::move(name), std::move(payload)});
}

void EventBus::emitNow(std::string name, core::json::Json payload) {
  if (!core::onMainThread()) return emit(std::move(name), std::move(payload));
  // This overtakes the queue: with A still queued, B emitted here arrives first.
  deliver(nullptr, name, payload);
}

void EventBus::emitTo(std::string windowLabel, std::string name, core::json::Json payload) {
  queue(Queued{std::move(windowLabel), std::move(name), std::move(payload)});
}

void EventBus::queue(Queued event) {
  bool first = false;
  {
    std::lock_guard lk(queuedMutex_);
    // Read under the same lock as the push: of three emits before a drain, the first alone finds
    // the queue empty and posts.
    first = queued_.empty();
    queued_.push_back(std::move(event));
  }
  // The first of a burst posts the delivery of all that join it before it runs.
  if (first)
    core::post([kept = core::Kept<EventBus>(*this, lifetime_)] {
      if (kept) kept->deliverQueued();
    });
}

void EventBus::deliverQueued() {
  std::vector<Queued> batch;
  {
    std::lock_guard lk(queuedMutex_);
    // Leaves the queue empty, so the next emit posts again.
    batch.swap(queued_);
  }
  // An emit made while these are delivered starts a batch of its own, delivered after them.
  for (const auto& event : batch) deliver(event.windowLabel ? &*event.windowLabel : nullptr, event.name, event.payload);
}

void EventBus::emitFromPage(std::string name, core::json::Json payload) { emit(std::move(name), std::move(payload)); }

void EventBus::deliver(const std::string* windowLabel, const std::string& name, const core::json::Json& payload) {
  // Copy the targets first: a listener may add or remove listeners while it runs.
  std::vector<std::shared_ptr<PageSink>> sinks;
  std::vector<std::shared_ptr<Listener>> backEnd;
  {
    std::lock_guard lk(m_);
    for (auto& [id, page] : pages_)
      if (!windowLabel || page.first == *windowLabel) sinks.push_back(page.second);
    // The window label does not filter listeners; those of one name run in the order they were
    // added.
    auto [from, to] = listeners_.equal_range(name);
    for (auto it = from; it != to; ++it) backEnd.push_back(it->second.second);
  }
  const std::string text = core::json::dump(payload);
  // The shared pointers keep a sink or listener callable even if it is removed during this loop;
  // it still gets this event.
  for (auto& sink : sinks) (*sink)(name, text);
  for (auto& fn : backEnd) {
    try {
      (*fn)(payload);
    } catch (const std::exception& e) {
      core::log("shell")->error("Listener of {} failed: {}", name, e.what());
    }
  }
}

}  // namespace shell
