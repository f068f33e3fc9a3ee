#pragma once
// The channel, stream, category-search and clip endpoints of the Helix fake. They attach to the
// fake's server before it listens and answer like the real service: 401 for a token it did not
// issue, 204 for a channel update, the stream only while the channel is live, 202 for a clip and
// 404 for a clip while offline, 400 for tags or delays the service refuses.
#include <httplib.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fakes {

class HelixChannel {
 public:
  struct Channel {
    std::string broadcaster_id;
    std::string broadcaster_login;
    std::string broadcaster_name;
    std::string game_id;
    std::string game_name;
    std::string title;
    std::vector<std::string> tags;
    std::uint32_t delay = 0;
    bool partner = false;  // only partners may set a delay
  };
  struct Stream {
    std::uint32_t viewer_count = 0;
    std::string started_at;  // RFC 3339
  };
  struct Seen {
    std::string method;
    std::string path;
    std::string query;  // as it came, still encoded
    std::string body;
  };

  // Answers 401 itself and gives nothing when the request's token and client id are not the
  // service's; otherwise gives the user id the token belongs to.
  using Authorize = std::function<std::optional<std::string>(const httplib::Request&, httplib::Response&)>;
  void attach(httplib::Server& server, Authorize authorize);

  void setChannel(Channel channel);
  Channel channel() const;
  // Live with this stream (title and category are the channel's), or offline.
  void goLive(Stream stream);
  void goOffline();
  // The categories the search looks through: objects with at least "id" and "name".
  void setCategories(std::vector<nlohmann::ordered_json> categories);
  // Every request of these endpoints gets this status and body (0: behave normally).
  void failWith(int status, std::string body = "");
  // Every request gets this status, and a body that breaks off before its announced length.
  void breakBodyWith(int status);
  // Answers 200 with this body to every request (empty: behave normally).
  void answerWith(std::string body);
  std::vector<Seen> requests() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  void channels(const httplib::Request& req, httplib::Response& res, const std::string& userId);
  void updateChannel(const httplib::Request& req, httplib::Response& res, const std::string& userId);
  void streams(const httplib::Request& req, httplib::Response& res);
  void searchCategories(const httplib::Request& req, httplib::Response& res);
  void clips(const httplib::Request& req, httplib::Response& res, const std::string& userId);

  Authorize authorize_;
  mutable std::mutex m_;
  Channel channel_;
  std::optional<Stream> stream_;
  std::vector<nlohmann::ordered_json> categories_;
  int failStatus_ = 0;
  std::string failBody_;
  int brokenStatus_ = 0;
  std::string answer_;
  std::vector<Seen> seen_;
};

}  // namespace fakes
