/*
 * Keeps one server together with the thread that runs its body, both guarded by a mutex, and
 * offers a listen that retries once after trying to free the port.
 */
#include "commands/overlay_server/server_slot.h"

#include <chrono>

#include "commands/overlay_server/zombie.h"

namespace overlay_server {

void ServerSlot::launch(std::function<void()> body) {
  std::lock_guard lock(mutex_);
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
  // Joined without the mutex, so a body that calls keep() can finish. The server is taken only
  // afterwards, which also catches one kept that late.
  lock.unlock();
  if (thread.joinable()) thread.join();
  lock.lock();
  auto server = std::move(server_);
  lock.unlock();
  server.reset();
}

Listener listen_freeing_port(std::uint16_t port, const std::function<Listener()>& listen,
                             const std::function<void(const core::Error&)>& busy) {
  auto server = listen();
  if (server) return server;
  busy(server.error());
  free_port_from_zombie(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The second result is final, whether the port came free or not.
  return listen();
}

}  // namespace overlay_server
