#pragma once
// A loopback stand-in for the Hue vendor's cloud discovery service, on an ephemeral port: GET /
// answers the JSON list [{"id","internalipaddress"}] of the bridges it was given, or, on demand,
// a canned status and body (the real service is rate limited and answers 429 when asked too often).
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace fakes {

class HueDiscoveryFake {
 public:
  HueDiscoveryFake();
  ~HueDiscoveryFake();
  HueDiscoveryFake(const HueDiscoveryFake&) = delete;
  HueDiscoveryFake& operator=(const HueDiscoveryFake&) = delete;

  std::string baseUrl() const;  // http://127.0.0.1:{port}

  void addBridge(std::string id, std::string address);
  void answer(int status, std::string body);
  int requestCount() const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex m_;
  std::vector<std::pair<std::string, std::string>> bridges_;
  std::optional<std::pair<int, std::string>> canned_;
  int requests_ = 0;
};

}  // namespace fakes
