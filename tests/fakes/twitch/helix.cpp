/*
 * Supplies the endpoint groups with ids, clock readings, parameter access, request checks and JSON
 * answers. The checks that take a response write the refusal themselves, so a caller that gets
 * false or nothing must return without answering again. The counters in Shared are plain integers,
 * so they are to be used with its lock held.
 */
#include "fakes/twitch/helix.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "fakes/snapshot.h"

namespace fakes::twitch {

// The counter is shared by all kinds: after "subscription-1" a clip would get "clip-2".
std::string Shared::newId(const char* kind) { return fmt::format("{}-{}", kind, nextId++); }

// Reading 0 gives 04:00:00 and reading 75 gives 04:01:15. The hour is fixed, so the times start
// over after 3600 readings.
std::string Shared::now() {
  int t = ticks++;
  return fmt::format("2026-12-15T04:{:02}:{:02}.123456789Z", (t / 60) % 60, t % 60);
}

// A missing parameter and an empty one both give "". Callers that must tell them apart ask
// has_param first.
std::string Call::param(const char* key) const { return req.has_param(key) ? req.get_param_value(key) : ""; }

// Collects a parameter that is repeated in the query, as in id=1&id=2; without one the result is
// empty.
std::vector<std::string> Call::params(const char* key) const {
  std::vector<std::string> out;
  for (auto [it, end] = req.params.equal_range(key); it != end; ++it) out.push_back(it->second);
  return out;
}

// A status outside the table is still sent as given, with "Error" as its reason: 503, for example.
void refuse(httplib::Response& res, int status, const std::string& message) {
  static const std::map<int, std::string> reasons = {{400, "Bad Request"},
                                                     {401, "Unauthorized"},
                                                     {403, "Forbidden"},
                                                     {404, "Not Found"},
                                                     {409, "Conflict"},
                                                     {429, "Too Many Requests"},
                                                     {500, "Internal Server Error"}};
  auto reason = reasons.find(status);
  Json body = {{"error", reason == reasons.end() ? "Error" : reason->second}, {"status", status}, {"message", message}};
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void sendData(httplib::Response& res, Json items, bool paginated, int status) {
  Json out = {{"data", std::move(items)}};
  if (paginated) out["pagination"] = Json::object();
  res.status = status;
  res.set_content(out.dump(), "application/json");
}

std::optional<Json> jsonBody(const httplib::Request& req, httplib::Response& res) {
  // Only the start is compared, so "application/json; charset=utf-8" passes too.
  if (!req.get_header_value("Content-Type").starts_with("application/json")) {
    refuse(res, 400, "The Content-Type header must be application/json");
    return std::nullopt;
  }
  // With exceptions turned off, malformed text yields a discarded value, which is refused along
  // with valid JSON that is no object, such as an array.
  auto body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refuse(res, 400, "The request body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

// The missing id is checked first, otherwise it would be answered 401 as a mismatch.
bool forBroadcaster(const std::string& broadcasterId, const Account& account, httplib::Response& res) {
  if (broadcasterId.empty()) {
    refuse(res, 400, "Missing required parameter \"broadcaster_id\"");
    return false;
  }
  if (broadcasterId != account.id) {
    refuse(res, 401, "The ID in broadcaster_id must match the user ID found in the request's OAuth token.");
    return false;
  }
  return true;
}

// Members not set here keep the snapshot's values, the stream's "id" among them, so callers set
// that themselves where it matters.
Json streamRecord(const Json& shape, const std::string& userId, const std::string& login, const std::string& name,
                  const LiveStream& live) {
  Json record = shape;
  record["user_id"] = userId;
  record["user_login"] = login;
  record["user_name"] = name;
  record["game_id"] = live.game_id;
  record["game_name"] = live.game_name;
  record["title"] = live.title;
  record["tags"] = live.tags;
  record["viewer_count"] = live.viewer_count;
  record["started_at"] = live.started_at;
  record["language"] = live.language;
  return record;
}

// Both at() calls throw when the snapshot has no "data" or an empty one, so a group that loads its
// shapes as members fails while being constructed, not during a request.
Json recordOf(const std::string& snapshotName) { return snapshot("twitch", snapshotName).at("data").at(0); }

// The presence check must come first, because reading a missing key of a const object is
// undefined. An empty string counts as text.
bool isText(const Json& object, const char* key) { return object.contains(key) && object[key].is_string(); }

// Counts the bytes that don't continue a UTF-8 sequence, those not of the form 10xxxxxx. "é" is C3
// A9: C3 counts and A9 doesn't, giving 1. A letter followed by a combining accent counts as 2.
std::size_t length(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace fakes::twitch
