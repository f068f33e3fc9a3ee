/*
 * Serves a list of bridge ids and addresses over loopback HTTP, built afresh for each request so
 * that bridges added later appear. The handler runs on the server's threads and shares the list,
 * the canned answer and the request count with the test under m_.
 */
#include "fakes/hue/discovery.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace fakes {

HueDiscoveryFake::HueDiscoveryFake() {
  server_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lk(m_);
    // Counted before the canned answer is considered, so refused requests count as well.
    ++requests_;
    if (canned_) {
      res.status = canned_->first;
      res.set_content(canned_->second, "application/json");
      return;
    }
    auto list = nlohmann::ordered_json::array();
    for (const auto& [id, address] : bridges_)
      list.push_back({{"id", id}, {"internalipaddress", address}, {"port", 443}});
    res.status = 200;
    res.set_content(list.dump(), "application/json");
  });
  server_.set_keep_alive_max_count(1);
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

HueDiscoveryFake::~HueDiscoveryFake() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string HueDiscoveryFake::baseUrl() const { return fmt::format("http://127.0.0.1:{}", port_); }

void HueDiscoveryFake::addBridge(std::string id, std::string address) {
  std::lock_guard lk(m_);
  bridges_.emplace_back(std::move(id), std::move(address));
}

void HueDiscoveryFake::answer(int status, std::string body) {
  std::lock_guard lk(m_);
  // emplace on the optional replaces an earlier canned answer; once set, one stays in force for
  // the object's lifetime.
  canned_.emplace(status, std::move(body));
}

int HueDiscoveryFake::requestCount() const {
  std::lock_guard lk(m_);
  return requests_;
}

}  // namespace fakes
