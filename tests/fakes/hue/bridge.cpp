/*
 * Answers HTTP on loopback as a Hue bridge would, from JSON maps of lights, groups, scenes and
 * configuration held in memory. The server thread hands each request to handle(), which records it
 * and then holds it, gives a canned answer or passes the decoded path to route(); route() reads
 * the maps itself and leaves pairing to link() and writes to change(). The test's calls and the
 * handlers share all of this state under m_, so route(), link(), change() and issueUser() expect
 * it held and must not call the public methods that lock it again.
 */
#include "fakes/hue/bridge.h"

#include <QByteArray>

#include <random>

#include <fmt/format.h>

#include "fakes/snapshot.h"

namespace fakes {
namespace {

using Json = HueBridgeFake::Json;

Json errorItem(int type, const std::string& address, const std::string& description) {
  return {{"error", {{"type", type}, {"address", address}, {"description", description}}}};
}

Json errorList(int type, const std::string& address, const std::string& description) {
  return Json::array({errorItem(type, address, description)});
}

Json notAvailable(const std::string& address) {
  return errorList(3, address, fmt::format("resource, {}, not available", address));
}

// A value as the bridge quotes it in a description: texts without their quotes.
std::string quoted(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Refuses 254.0, which is a float, not an integer. An unsigned value too big for int64 turns
// negative in the conversion, and the ranges used here all start at 0 or above, so it is refused
// too.
bool integerWithin(const Json& value, std::int64_t min, std::int64_t max) {
  if (!value.is_number_integer()) return false;
  auto v = value.get<std::int64_t>();
  return v >= min && v <= max;
}

// Which values each changeable attribute of a light state or group action takes.
bool validAttribute(const std::string& key, const Json& value) {
  if (key == "on") return value.is_boolean();
  if (key == "bri") return integerWithin(value, 1, 254);
  if (key == "hue") return integerWithin(value, 0, 65535);
  if (key == "sat") return integerWithin(value, 0, 254);
  if (key == "ct") return integerWithin(value, 153, 500);
  return false;
}
// Holds the same keys as validAttribute: a key missing here answers error 6, and one missing only
// there answers error 7 for every value.
bool knownAttribute(const std::string& key) {
  return key == "on" || key == "bri" || key == "hue" || key == "sat" || key == "ct";
}

// Splits before decoding, so an encoded slash stays inside its segment. Starting at 1 skips the
// leading slash, and a trailing slash yields an empty last segment: "/api/" gives "api" and "",
// "/api" just "api".
std::vector<std::string> pathSegments(const std::string& target) {
  auto path = target.substr(0, target.find('?'));
  std::vector<std::string> out;
  std::size_t start = 1;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    out.push_back(
        QByteArray::fromPercentEncoding(QByteArray::fromStdString(path.substr(start, end - start))).toStdString());
    start = end + 1;
  }
  return out;
}

}  // namespace

HueBridgeFake::HueBridgeFake() {
  for (const char* kind : {"lights", "groups", "scenes", "config"}) store_[kind] = snapshot("hue", kind);

  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(".*", h);
  server_.Post(".*", h);
  server_.Put(".*", h);
  server_.Delete(".*", h);
  // One request a connection: no idle keep-alive connection holds the server up when it stops.
  server_.set_keep_alive_max_count(1);
  // Binding before the thread starts means port_ is set, and address() usable, as soon as the
  // constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A stop before the loop runs would be lost and the join would never return.
  while (!server_.is_running()) std::this_thread::yield();
}

HueBridgeFake::~HueBridgeFake() {
  {
    // Set under the lock so that a stalled handler cannot miss the change between testing the flag
    // and going to sleep. The lock is dropped before the join, because the woken handler must take
    // m_ again to finish.
    std::lock_guard lk(m_);
    stopping_ = true;
  }
  released_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string HueBridgeFake::address() const { return fmt::format("127.0.0.1:{}", port_); }

// The press is not used up by a pairing: each later valid POST to /api gets a new name.
void HueBridgeFake::pressLinkButton() {
  std::lock_guard lk(m_);
  linkPressed_ = true;
}

std::string HueBridgeFake::addUser() {
  std::lock_guard lk(m_);
  return issueUser();
}

// Two random numbers make 32 hex digits, and the counter after them keeps names from one bridge
// distinct: the first ends in 01, the second in 02.
std::string HueBridgeFake::issueUser() {
  static std::mt19937_64 random{std::random_device{}()};
  auto name = fmt::format("{:016x}{:016x}{:02d}", random(), random(), ++issued_);
  users_.insert(name);
  return name;
}

std::set<std::string> HueBridgeFake::users() const {
  std::lock_guard lk(m_);
  return users_;
}

void HueBridgeFake::setResources(const std::string& kind, Json objects) {
  std::lock_guard lk(m_);
  store_[kind] = std::move(objects);
}

// An unknown id gives a null value, but an unknown kind throws std::out_of_range from at().
Json HueBridgeFake::resource(const std::string& kind, const std::string& id) const {
  std::lock_guard lk(m_);
  const auto& all = store_.at(kind);
  return all.contains(id) ? all.at(id) : Json();
}

Json HueBridgeFake::resources(const std::string& kind) const {
  std::lock_guard lk(m_);
  return store_.at(kind);
}

// Dropping the earlier entry first matters because handle() takes the first match. The path is
// compared still percent-encoded and without its query, so a rawPath containing '?' never matches.
void HueBridgeFake::answer(const std::string& method, const std::string& rawPath, int status, std::string body) {
  std::lock_guard lk(m_);
  std::erase_if(canned_, [&](const Canned& c) { return c.method == method && c.path == rawPath; });
  canned_.push_back({method, rawPath, status, std::move(body)});
}

void HueBridgeFake::goAway() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

// Returns false while the server thread has not been joined by goAway(), or when the old port
// can't be bound again. The maps and user names are members that neither call touches, so they
// survive the gap.
bool HueBridgeFake::comeBack() {
  if (thread_.joinable()) return false;
  if (!server_.bind_to_port("127.0.0.1", port_)) return false;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
  return true;
}

void HueBridgeFake::stall() {
  std::lock_guard lk(m_);
  stalled_ = true;
}

std::vector<HueBridgeFake::Seen> HueBridgeFake::requests() const {
  std::lock_guard lk(m_);
  return seen_;
}

void HueBridgeFake::clearRequests() {
  std::lock_guard lk(m_);
  seen_.clear();
}

// Lists each PUT to a group's action, whatever the bridge answered, and writes "?" where the body
// is not an object or names no scene: {"scene":"abc"} sent to group 1 gives "abc@1", {"on":true}
// gives "?@1".
std::vector<std::string> HueBridgeFake::takeSceneRecalls(const std::string& user) {
  std::vector<std::string> out;
  const std::string prefix = "/api/" + user + "/groups/";
  const std::string suffix = "/action";
  std::lock_guard lk(m_);
  for (const auto& r : seen_) {
    if (r.method != "PUT" || !r.target.starts_with(prefix) || !r.target.ends_with(suffix)) continue;
    auto group = r.target.substr(prefix.size(), r.target.size() - prefix.size() - suffix.size());
    auto body = Json::parse(r.body, nullptr, false);
    out.push_back((body.is_object() ? body.value("scene", std::string("?")) : std::string("?")) + "@" + group);
  }
  seen_.clear();
  return out;
}

void HueBridgeFake::handle(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock lk(m_);
  // Recorded before anything else, so stalled and canned requests show up in requests() too.
  seen_.push_back({req.method, req.target, req.body, req.get_header_value("Content-Type")});
  if (stalled_) {
    // Waiting releases m_, so the test can still inspect the bridge while requests hang.
    released_.wait(lk, [this] { return stopping_; });
    return;
  }
  const auto path = req.target.substr(0, req.target.find('?'));
  for (const auto& c : canned_) {
    if (c.method == req.method && c.path == path) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
      return;
    }
  }
  auto segments = pathSegments(req.target);
  Json answer = segments.empty() || segments.front() != "api"
                    ? notAvailable(path)
                    : route(req.method, std::vector<std::string>(segments.begin() + 1, segments.end()), req.body);
  res.status = 200;
  res.set_content(answer.dump(), "application/json");
}

Json HueBridgeFake::route(const std::string& method, const std::vector<std::string>& segments,
                          const std::string& body) {
  // "/api" arrives here with no segments and "/api/" with one empty segment; both mean the pairing
  // address.
  if (segments.empty() || (segments.size() == 1 && segments[0].empty())) {
    if (method == "POST") return link(body);
    return errorList(1, "/", "unauthorized user");
  }
  const auto& user = segments[0];
  std::vector<std::string> rest(segments.begin() + 1, segments.end());
  // The address in error items leaves out the user name: /api/<user>/lights/1 becomes "/lights/1",
  // and the user's root becomes "/".
  std::string address;
  for (const auto& s : rest) address.append("/").append(s);
  if (address.empty()) address.push_back('/');

  if (!users_.contains(user)) {
    // Like a real bridge, its public configuration is readable without a user name.
    if (method == "GET" && rest.size() == 1 && rest[0] == "config") {
      return store_["config"];
    }
    return errorList(1, address, "unauthorized user");
  }
  auto methodNotAvailable = [&] {
    return errorList(4, address, fmt::format("method, {}, not available for resource, {}", method, address));
  };

  if (rest.empty()) {
    if (method != "GET") return methodNotAvailable();
    return {{"lights", store_["lights"]},
            {"groups", store_["groups"]},
            {"config", store_["config"]},
            {"scenes", store_["scenes"]}};
  }
  const auto& kind = rest[0];
  if (kind == "config" && rest.size() == 1) {
    if (method != "GET") return methodNotAvailable();
    Json config = store_["config"];
    config["ipaddress"] = "127.0.0.1";
    return config;
  }
  // Checked before store_[kind] is used, since operator[] on the map would add an entry for an
  // unknown kind.
  if (kind != "lights" && kind != "groups" && kind != "scenes") return notAvailable(address);

  if (rest.size() == 1) {
    if (method != "GET") return methodNotAvailable();
    // A copy, because the light states are cut from the listing only; change() still needs them in
    // store_ to recall a scene.
    Json listed = store_[kind];
    if (kind == "scenes")
      for (auto& [id, s] : listed.items())
        if (s.is_object()) s.erase("lightstates");
    return listed;
  }
  const auto& id = rest[1];
  // Group 0 has no entry in store_, so it skips the existence check and its answer is built from
  // the current lights.
  const bool allLights = kind == "groups" && id == "0";
  if (!allLights && !store_[kind].contains(id)) return notAvailable(fmt::format("/{}/{}", kind, id));
  if (rest.size() == 2) {
    if (method != "GET") return methodNotAvailable();
    if (!allLights) return store_[kind][id];
    Json all = Json::array();
    for (auto& [lightId, l] : store_["lights"].items()) all.push_back(lightId);
    return {{"name", "Group 0"}, {"lights", all}, {"type", "LightGroup"}, {"action", {{"on", false}}}};
  }
  if (rest.size() == 3 && ((kind == "lights" && rest[2] == "state") || (kind == "groups" && rest[2] == "action"))) {
    if (method != "PUT") return methodNotAvailable();
    return change(kind, id, body);
  }
  return notAvailable(address);
}

// The body is checked before the button, so a malformed request answers error 2 or 5 even when the
// button has not been pressed.
Json HueBridgeFake::link(const std::string& body) {
  auto parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return errorList(2, "", "body contains invalid json");
  if (!parsed.contains("devicetype") || !parsed["devicetype"].is_string())
    return errorList(5, "/", "invalid/missing parameters in body");
  if (!linkPressed_) return errorList(101, "", "link button not pressed");
  return Json::array({{{"success", {{"username", issueUser()}}}}});
}

// Applies the attributes one by one in the order sent, with no rollback: {"on":true,"bri":300}
// switches the light on and reports error 7 for bri.
Json HueBridgeFake::change(const std::string& kind, const std::string& id, const std::string& body) {
  auto parsed = Json::parse(body, nullptr, false);
  const std::string base =
      kind == "lights" ? fmt::format("/lights/{}/state", id) : fmt::format("/groups/{}/action", id);
  if (parsed.is_discarded() || !parsed.is_object()) return errorList(2, base, "body contains invalid json");

  std::vector<std::string> lights;
  if (kind == "lights") {
    lights.push_back(id);
  } else if (id == "0") {
    for (auto& [lightId, l] : store_["lights"].items()) lights.push_back(lightId);
  } else {
    for (const auto& l : store_["groups"][id].value("lights", Json::array()))
      if (l.is_string()) lights.push_back(l.get<std::string>());
  }
  // Looked up ahead of the loop so that {"bri":100,"on":true} works on a light that is off,
  // although bri comes first.
  const bool switchingOn = parsed.contains("on") && parsed["on"] == true;

  Json items = Json::array();
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    const auto& key = it.key();
    const auto address = base + "/" + key;
    if (kind == "groups" && key == "scene") {
      if (!it.value().is_string() || !store_["scenes"].contains(it.value().get<std::string>())) {
        items.push_back(
            errorItem(7, address, fmt::format("invalid value, {}, for parameter, scene", quoted(it.value()))));
        continue;
      }
      // Recall writes the scene's own light states without validating them, skips lights the
      // bridge doesn't have, and ignores which group was addressed. The named copy keeps the
      // object alive while items() walks it.
      const Json states = store_["scenes"][it.value().get<std::string>()].value("lightstates", Json::object());
      for (auto& [lightId, state] : states.items())
        if (store_["lights"].contains(lightId))
          for (auto& [k, v] : state.items()) store_["lights"][lightId]["state"][k] = v;
      items.push_back({{"success", {{address, it.value()}}}});
      continue;
    }
    // A light takes only what it has: no colour for a dimmable one.
    if (!knownAttribute(key) || (kind == "lights" && !store_["lights"][id]["state"].contains(key))) {
      items.push_back(errorItem(6, address, fmt::format("parameter, {}, not available", key)));
      continue;
    }
    if (!validAttribute(key, it.value())) {
      items.push_back(
          errorItem(7, address, fmt::format("invalid value, {}, for parameter, {}", quoted(it.value()), key)));
      continue;
    }
    // Tests the state as changed so far: on a lit light {"on":false,"bri":10} answers error 201
    // for bri, while {"bri":10,"on":false} accepts both. Groups are exempt.
    if (kind == "lights" && key != "on" && !switchingOn && store_["lights"][id]["state"].value("on", false) == false) {
      items.push_back(
          errorItem(201, address, fmt::format("parameter, {}, is not modifiable. Device is set to off.", key)));
      continue;
    }
    // A group may list a light that is not in the map; without the check, operator[] would create
    // it.
    for (const auto& lightId : lights)
      if (store_["lights"].contains(lightId)) store_["lights"][lightId]["state"][key] = it.value();
    // Group 0 is left out because indexing it would create a stored group that listings then show.
    if (kind == "groups" && id != "0") store_["groups"][id]["action"][key] = it.value();
    items.push_back({{"success", {{address, it.value()}}}});
  }
  return items;
}

}  // namespace fakes
