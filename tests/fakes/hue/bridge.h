#pragma once
// A loopback Hue bridge speaking the REST API version 1, on an ephemeral port.
//
// Like a real bridge: POST /api answers error 101 ("link button not pressed") until the test
// presses the link button, then issues a user name; every other path begins /api/<user name> and
// answers error 1 for a user name it did not issue; every error comes inside a 200 answer as
// [{"error":{"type","address","description"}}]; an unknown light, group or scene answers error 3;
// a change answers one success or error item per attribute (a light takes only the attributes
// its state has, and only "on" while it is off); group 0 is all lights and is not
// listed among the groups; a group action {"scene": id} recalls the scene's light states.
//
// On demand it answers a canned status and body for one path, or holds every answer back until
// it stops (a bridge that never answers), or goes away from the network for a while.
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace fakes {

class HueBridgeFake {
 public:
  using Json = nlohmann::ordered_json;

  // Starts with the lights, groups, scenes and configuration of tests/snapshots/hue/.
  HueBridgeFake();
  ~HueBridgeFake();
  HueBridgeFake(const HueBridgeFake&) = delete;
  HueBridgeFake& operator=(const HueBridgeFake&) = delete;

  // "127.0.0.1:{port}", as a bridge address is stored.
  std::string address() const;

  void pressLinkButton();
  // Issues a user name without the handshake; returns it.
  std::string addUser();
  std::set<std::string> users() const;

  // The light, group or scene maps, replaced or read whole ("lights", "groups", "scenes").
  void setResources(const std::string& kind, Json objects);
  Json resource(const std::string& kind, const std::string& id) const;
  Json resources(const std::string& kind) const;

  // Every request to `method` and exactly this raw path is answered with this status and body
  // (replacing an earlier answer for them).
  void answer(const std::string& method, const std::string& rawPath, int status, std::string body);
  // Holds every answer back until the fake stops.
  void stall();
  // Stops listening, as a bridge that drops off the network: connections are refused. comeBack()
  // listens again on the same port, with everything the bridge knew.
  void goAway();
  bool comeBack();

  struct Seen {
    std::string method;
    std::string target;  // as sent: still percent-encoded
    std::string body;
    std::string contentType;
  };
  std::vector<Seen> requests() const;
  void clearRequests();
  // The scene recalls made as `user` since the last look, as "scene@group", oldest first; the
  // requests seen are cleared.
  std::vector<std::string> takeSceneRecalls(const std::string& user);

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  Json route(const std::string& method, const std::vector<std::string>& segments, const std::string& body);
  Json link(const std::string& body);
  Json change(const std::string& kind, const std::string& id, const std::string& body);
  std::string issueUser();  // with m_ held

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex m_;
  std::condition_variable released_;
  bool stalled_ = false;
  bool stopping_ = false;
  bool linkPressed_ = false;
  int issued_ = 0;
  std::set<std::string> users_;
  std::map<std::string, Json> store_;  // "lights", "groups", "scenes", "config"
  struct Canned {
    std::string method, path;
    int status;
    std::string body;
  };
  std::vector<Canned> canned_;
  std::vector<Seen> seen_;
};

}  // namespace fakes
