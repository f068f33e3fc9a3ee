#pragma once
// What the Helix endpoint groups of the Twitch fake share with the server they are attached to:
// its lock and made-up clock, the request with the account its token belongs to, and the
// service's ways of answering.
#include <httplib.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fakes::twitch {

using Json = nlohmann::ordered_json;

struct Account {
  std::string id;
  std::string login;
  std::string display_name;
  std::string broadcaster_type;
};

// The server's state that every group uses. The server holds `lock` while a request runs; the
// groups' own setters take it too.
struct Shared {
  std::mutex lock;
  int nextId = 1;
  int ticks = 0;

  // "<kind>-<n>", counted across the whole service.
  std::string newId(const char* kind);
  // A made-up clock keeps answers comparable: each reading moves one second on.
  std::string now();
};

// A live stream of a channel: what /helix/streams tells of it besides the channel's names.
struct LiveStream {
  std::string game_id;
  std::string game_name;
  std::string title;
  std::uint32_t viewer_count = 0;
  std::string language = "en";
  std::vector<std::string> tags;
  std::string started_at = "2026-12-15T01:00:00Z";
};
// The record /helix/streams lists for it, on the snapshot's shape.
Json streamRecord(const Json& shape, const std::string& userId, const std::string& login, const std::string& name,
                  const LiveStream& live);

// One request to a group, its token already accepted.
struct Call {
  const httplib::Request& req;
  const Account& account;

  std::string param(const char* key) const;
  std::vector<std::string> params(const char* key) const;
};

// A group of Helix endpoints, attached to the server.
class Group {
 public:
  virtual ~Group() = default;
  // Answers a request to one of the group's paths; false for any other path.
  virtual bool handle(const Call& call, httplib::Response& res) = 0;
};

// The service's error answer: {"error": reason, "status": status, "message": message}.
void refuse(httplib::Response& res, int status, const std::string& message);
// {"data": items}, with the empty "pagination" of a list that has no further page.
void sendData(httplib::Response& res, Json items, bool paginated = false, int status = 200);
// The JSON object a POST or PATCH carries; refuses with 400 and gives nothing otherwise.
std::optional<Json> jsonBody(const httplib::Request& req, httplib::Response& res);
// Requests made on the broadcaster's behalf name the token's own user: 400 without a
// broadcaster id, 401 for anyone else's.
bool forBroadcaster(const std::string& broadcasterId, const Account& account, httplib::Response& res);
// The first record of a snapshot answer: the shape of the records a group writes.
Json recordOf(const std::string& snapshotName);
// The member is there and is text.
bool isText(const Json& object, const char* key);
// Characters, not bytes.
std::size_t length(const std::string& text);

}  // namespace fakes::twitch
