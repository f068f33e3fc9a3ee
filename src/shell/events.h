#pragma once
// Events between the back end and the pages. A back-end emit reaches the page listeners of every
// window (or of one window) and the back-end listeners; a page emit reaches the back-end
// listeners and every window's page listeners, its own included. Emits are safe from any thread:
// delivery always happens on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/lifetime.h"

namespace shell {

class EventBus {
 public:
  using Listener = std::function<void(const core::json::Json& payload)>;
  // A page: receives (event name, payload JSON text) on the main thread.
  using PageSink = std::function<void(const std::string& name, const std::string& payload)>;

  int listen(std::string name, Listener fn);
  void unlisten(int id);

  int addPage(std::string windowLabel, PageSink sink);
  void removePage(int id);

  // To every window's page and the back-end listeners. A null payload means "no payload".
  void emit(std::string name, core::json::Json payload = nullptr);
  // As emit, but on the main thread delivered before this call returns: the pages then have it
  // before the answer of the command that made it (answers leave as their command ends). From
  // another thread it is posted as emit posts.
  void emitNow(std::string name, core::json::Json payload);
  // To the pages of one window and the back-end listeners.
  void emitTo(std::string windowLabel, std::string name, core::json::Json payload = nullptr);
  // From a page: to the back-end listeners and every page.
  void emitFromPage(std::string name, core::json::Json payload);

 private:
  struct Queued {
    std::optional<std::string> windowLabel;
    std::string name;
    core::json::Json payload;
  };
  void queue(Queued event);
  void deliverQueued();
  void deliver(const std::string* windowLabel, const std::string& name, const core::json::Json& payload);

  // Deliveries run on the main thread, where the bus also ends: one posted by a worker just before
  // then finds this ended and is dropped.
  core::Lifetime lifetime_;
  std::mutex m_;
  int nextId_ = 1;
  std::multimap<std::string, std::pair<int, std::shared_ptr<Listener>>> listeners_;
  std::map<int, std::pair<std::string, std::shared_ptr<PageSink>>> pages_;
  // Emits waiting for the main thread, in order. A burst (a busy chat) costs one post and one
  // wake-up of the event loop, not one per event.
  std::mutex queuedMutex_;
  std::vector<Queued> queued_;
};

}  // namespace shell
