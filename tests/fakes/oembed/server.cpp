/*
 * Answers title lookups on httplib's threads while the test steers it from its own; mutex_ guards
 * what both touch. A request is recorded, held while stalled, then answered by the canned body, a
 * matching video or the error object, in that order. changed_ wakes both held requests and a test
 * waiting in holding().
 */
#include "fakes/oembed/server.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace fakes {

OEmbedProxy::OEmbedProxy() {
  // One request a connection: no idle keep-alive connection holds the server up when it stops.
  server_.set_keep_alive_max_count(1);
  server_.Get("/embed", [this](const httplib::Request& req, httplib::Response& res) {
    const auto address = req.get_param_value("url");
    std::unique_lock lk(mutex_);
    requests_.push_back(address);
    if (stalled_) {
      ++held_;
      changed_.notify_all();
      // Waiting gives up mutex_, so the test can still call in. The answer is chosen afterwards,
      // so a video added during the stall counts.
      changed_.wait(lk, [this] { return !stalled_ || stopping_; });
      --held_;
    }
    if (canned_) return res.set_content(*canned_, "application/json");
    for (const auto& [id, title] : videos_) {
      // "abc" matches an address ending in "watch?v=abc", but not one with further parameters
      // after it. For a repeated identifier the first title wins.
      if (address.ends_with("watch?v=" + id)) {
        nlohmann::json body = {{"title", title},
                               {"author_name", "Some Channel"},
                               {"type", "video"},
                               {"provider_name", "YouTube"},
                               {"url", address}};
        return res.set_content(body.dump(), "application/json");
      }
    }
    res.set_content(nlohmann::json{{"error", "no matching providers found"}, {"url", address}}.dump(),
                    "application/json");
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the oEmbed fake could not listen");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A stop before the loop runs would be lost and the join would never return.
  while (!server_.is_running()) std::this_thread::yield();
}

OEmbedProxy::~OEmbedProxy() {
  {
    std::lock_guard lk(mutex_);
    // Set before stop(), as a request still held would keep the server thread from ending and the
    // join from returning.
    stopping_ = true;
  }
  changed_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string OEmbedProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void OEmbedProxy::addVideo(const std::string& videoId, const std::string& title) {
  std::lock_guard lk(mutex_);
  videos_.emplace_back(videoId, title);
}

void OEmbedProxy::answer(std::string body) {
  std::lock_guard lk(mutex_);
  canned_ = std::move(body);
}

void OEmbedProxy::clearAnswer() {
  std::lock_guard lk(mutex_);
  canned_.reset();
}

void OEmbedProxy::stall() {
  std::lock_guard lk(mutex_);
  stalled_ = true;
}

void OEmbedProxy::release() {
  {
    std::lock_guard lk(mutex_);
    stalled_ = false;
  }
  changed_.notify_all();
}

bool OEmbedProxy::holding(std::chrono::milliseconds limit) {
  std::unique_lock lk(mutex_);
  return changed_.wait_for(lk, limit, [this] { return held_ > 0; });
}

std::vector<std::string> OEmbedProxy::requests() const {
  std::lock_guard lk(mutex_);
  return requests_;
}

}  // namespace fakes
