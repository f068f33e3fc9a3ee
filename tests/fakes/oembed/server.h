#pragma once
// A loopback stand-in for the oEmbed proxy the watch-together queue asks for video titles: GET
// "/embed?url={watch address}" answers JSON as the proxy does, {"title": …, "author_name": …, …},
// or its error object without a title for an address it cannot embed. It answers a canned body on
// demand, stalls until released, and keeps the address of every request. Its port also stands in
// for the video site in the reachability test.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class OEmbedProxy {
 public:
  OEmbedProxy();
  ~OEmbedProxy();
  OEmbedProxy(const OEmbedProxy&) = delete;
  OEmbedProxy& operator=(const OEmbedProxy&) = delete;

  std::string url() const;  // http://127.0.0.1:{port}
  int port() const { return port_; }

  // The title of the video with this identifier; a video without one gets the error object.
  void addVideo(const std::string& videoId, const std::string& title);
  // Every request gets this body instead, until cleared.
  void answer(std::string body);
  void clearAnswer();
  // Requests get no answer until released (or the fake goes).
  void stall();
  void release();
  // True once a request is held by a stall (false when none came within the limit).
  bool holding(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The "url" query value of every request, decoded, in order.
  std::vector<std::string> requests() const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> videos_;
  std::optional<std::string> canned_;
  std::vector<std::string> requests_;
  bool stalled_ = false;
  int held_ = 0;
  bool stopping_ = false;
};

}  // namespace fakes
