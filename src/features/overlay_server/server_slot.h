#pragma once
// What the loopback servers (overlays, watch-together, mouse tracker) share about starting: the
// bind runs on a thread of its own, so a busy port, its recovery and the wait in between never
// hold up the caller, and the listener is kept until the slot is stopped.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/result.h"
#include "shell/loopback_server.h"

namespace overlay_server {

using Listener = core::Result<std::unique_ptr<shell::LoopbackServer>>;

class ServerSlot {
 public:
  ServerSlot() = default;
  ServerSlot(const ServerSlot&) = delete;
  ServerSlot& operator=(const ServerSlot&) = delete;
  ~ServerSlot() { stop(); }

  // Runs `body` on the slot's thread. The thread of an earlier start, which has given up (that is
  // what let this start through), is joined first.
  void launch(std::function<void()> body);
  // Hands the bound, started listener to the slot.
  void keep(std::unique_ptr<shell::LoopbackServer> server);
  // Joins the starting thread, then ends the listener. Neither is done under the lock: the thread
  // may be about to hand its listener over.
  void stop();

 private:
  std::mutex mutex_;
  std::thread thread_;  // the latest start's; ends once it bound or gave up
  std::unique_ptr<shell::LoopbackServer> server_;
};

// `listen()` on the port; when that fails, `busy` is told why and the port is freed from a
// leftover copy of this program that no longer answers, and after half a second `listen()` is
// tried once more, whose result is returned. When a copy that answers holds the port, it keeps
// it: the failure is "Port {port} is used by another running Corvuline", without a retry, and
// held_by_running_copy() tells it from the others.
Listener listen_freeing_port(std::uint16_t port, const std::function<Listener()>& listen,
                             const std::function<void(const core::Error&)>& busy);
bool held_by_running_copy(const core::Error& error);

}  // namespace overlay_server
