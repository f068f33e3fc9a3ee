/*
 * Holds one start thread and the listener it yields, and supplies the bind, recover and rebind
 * sequence such a thread runs. A single mutex guards both members, and stop() releases it to join
 * because keep() locks it from that very thread.
 */
#include "features/overlay_server/server_slot.h"

#include <chrono>

#include <fmt/format.h>

#include "features/overlay_server/zombie.h"

namespace overlay_server {

void ServerSlot::launch(std::function<void()> body) {
  std::lock_guard lock(mutex_);
  // Assigning over a std::thread that is still joinable would terminate the program.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread(std::move(body));
}

void ServerSlot::keep(std::unique_ptr<shell::LoopbackServer> server) {
  std::lock_guard lock(mutex_);
  server_ = std::move(server);
}

void ServerSlot::stop() {
  std::unique_lock lock(mutex_);
  auto thread = std::move(thread_);
  lock.unlock();
  if (thread.joinable()) thread.join();
  lock.lock();
  // Taken after the join, to include a listener kept meanwhile. A second stop() finds both members
  // empty and does nothing.
  auto server = std::move(server_);
  lock.unlock();
  server.reset();
}

Listener listen_freeing_port(std::uint16_t port, const std::function<Listener()>& listen,
                             const std::function<void(const core::Error&)>& busy) {
  auto server = listen();
  if (server) return server;
  busy(server.error());
  if (free_port_from_zombie(port) == PortHolder::LiveCopy)
    return core::fail(core::ErrorKind::Refused, fmt::format("Port {} is used by another running Corvuline", port));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return listen();
}

// listen() fails only as Transport: a refusal here is the live copy's.
bool held_by_running_copy(const core::Error& error) { return error.kind == core::ErrorKind::Refused; }

}  // namespace overlay_server
