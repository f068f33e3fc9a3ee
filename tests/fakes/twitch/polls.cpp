/*
 * Answers poll and prediction requests from two lists held in memory. handle claims the request,
 * reads the broadcaster from the query or the body, checks it against the token's account and
 * passes on to polls or predictions. Both serve GET, POST and PATCH: a POST builds a record from a
 * template and puts it at the front of its list, and a PATCH changes the stored record in place,
 * so a later GET shows it. No method here locks, because TwitchFake::handle holds the shared lock
 * for the whole request.
 */
#include "fakes/twitch/polls.h"

#include <algorithm>
#include <cstdint>

namespace fakes {
namespace {

using twitch::isText;
using twitch::length;
using twitch::refuse;
using Json = twitch::Json;

// A list of {"title": text} objects, each title 1 to 25 characters, within the count limits.
bool titledList(const Json& body, const char* key, std::size_t min, std::size_t max) {
  // The contains test must come first, since [] on a const Json must not be used with a missing
  // key. A body that is not an object fails here too.
  if (!body.contains(key) || !body[key].is_array()) return false;
  const auto& list = body[key];
  if (list.size() < min || list.size() > max) return false;
  return std::all_of(list.begin(), list.end(), [](const Json& item) {
    // The type tests guard get, which throws on a value that is not a string.
    return item.is_object() && isText(item, "title") && length(item["title"].get<std::string>()) >= 1 &&
           length(item["title"].get<std::string>()) <= 25;
  });
}

// Both bounds are allowed: with 15 and 1800, the values 15 and 1800 pass, 14 and 1801 fail. A
// fraction such as 60.5 or the text "60" is refused because only a JSON integer counts.
bool secondsWithin(const Json& body, const char* key, std::int64_t min, std::int64_t max) {
  if (!body.contains(key) || !body[key].is_number_integer()) return false;
  auto v = body[key].get<std::int64_t>();
  return v >= min && v <= max;
}

void stamp(Json& record, const twitch::Account& broadcaster) {
  record["broadcaster_id"] = broadcaster.id;
  record["broadcaster_name"] = broadcaster.display_name;
  record["broadcaster_login"] = broadcaster.login;
}

}  // namespace

HelixPolls::HelixPolls(twitch::Shared& shared) : shared_(shared) {}

// False means the request is not for this group and the server tries the next one; true means it
// was answered, also when the answer is a refusal.
bool HelixPolls::handle(const twitch::Call& call, httplib::Response& res) {
  const auto& path = call.req.path;
  const auto& method = call.req.method;
  if (path != "/helix/polls" && path != "/helix/predictions") return false;
  if (method != "GET" && method != "POST" && method != "PATCH") return false;
  Json body = Json::object();
  std::string broadcaster = call.param("broadcaster_id");
  if (method != "GET") {
    auto sent = twitch::jsonBody(call.req, res);
    if (!sent) return true;
    body = std::move(*sent);
    // A missing or non-text id becomes an empty string and is left for forBroadcaster below to
    // judge.
    broadcaster = isText(body, "broadcaster_id") ? body["broadcaster_id"].get<std::string>() : "";
  }
  if (!twitch::forBroadcaster(broadcaster, call.account, res)) return true;
  if (path == "/helix/polls") polls(call, res, body);
  else predictions(call, res, body);
  return true;
}

void HelixPolls::polls(const twitch::Call& call, httplib::Response& res, const Json& b) {
  const auto& method = call.req.method;
  if (method == "GET") return twitch::sendData(res, Json(polls_), true);
  if (method == "POST") {
    if (!isText(b, "title") || length(b["title"].get<std::string>()) < 1 || length(b["title"].get<std::string>()) > 60)
      return refuse(res, 400, "The title must be 1 to 60 characters");
    if (!titledList(b, "choices", 2, 5))
      return refuse(res, 400, "A poll must have 2 to 5 choices of 1 to 25 characters");
    if (!secondsWithin(b, "duration", 15, 1800)) return refuse(res, 400, "The duration must be 15 to 1800 seconds");
    // Nothing in this class ends a poll when its duration runs out, so a poll blocks new ones
    // until a PATCH ends it.
    if (std::any_of(polls_.begin(), polls_.end(), [](const Json& p) { return p["status"] == "ACTIVE"; }))
      return refuse(res, 400, "The broadcaster already has an active poll");
    // The template's first choice is the pattern for each new one, so fields not set below keep
    // the template's values.
    const Json choiceRecord = pollRecord_["choices"][0];
    Json choices = Json::array();
    for (const auto& c : b["choices"]) {
      Json choice = choiceRecord;
      choice["id"] = shared_.newId("choice");
      choice["title"] = c["title"];
      choices.push_back(std::move(choice));
    }
    Json poll = pollRecord_;
    poll["id"] = shared_.newId("poll");
    stamp(poll, call.account);
    poll["title"] = b["title"];
    poll["choices"] = std::move(choices);
    poll["status"] = "ACTIVE";
    poll["duration"] = b["duration"];
    poll["started_at"] = shared_.now();
    poll["ended_at"] = nullptr;
    // A copy goes in at the front, which keeps the list newest first and leaves poll usable for
    // the answer.
    polls_.insert(polls_.begin(), poll);
    return twitch::sendData(res, Json::array({poll}));
  }
  if (!isText(b, "id")) return refuse(res, 400, "Missing required parameter \"id\"");
  if (!isText(b, "status") || (b["status"] != "TERMINATED" && b["status"] != "ARCHIVED"))
    return refuse(res, 400, "The status must be TERMINATED or ARCHIVED");
  for (auto& p : polls_) {
    if (p["id"] != b["id"]) continue;
    // An id that matches an ended poll stops here, so it gets this message and not the "not found"
    // one.
    if (p["status"] != "ACTIVE") return refuse(res, 400, "The poll is not active");
    p["status"] = b["status"];
    p["ended_at"] = shared_.now();
    return twitch::sendData(res, Json::array({p}));
  }
  return refuse(res, 400, "The poll was not found");
}

void HelixPolls::predictions(const twitch::Call& call, httplib::Response& res, const Json& b) {
  const auto& method = call.req.method;
  if (method == "GET") return twitch::sendData(res, Json(predictions_), true);
  if (method == "POST") {
    if (!isText(b, "title") || length(b["title"].get<std::string>()) < 1 || length(b["title"].get<std::string>()) > 45)
      return refuse(res, 400, "The title must be 1 to 45 characters");
    if (!titledList(b, "outcomes", 2, 10))
      return refuse(res, 400, "A prediction must have 2 to 10 outcomes of 1 to 25 characters");
    if (!secondsWithin(b, "prediction_window", 30, 1800))
      return refuse(res, 400, "The prediction window must be 30 to 1800 seconds");
    // A locked prediction still awaits its result, so it blocks a new one just as an active one
    // does.
    if (std::any_of(predictions_.begin(), predictions_.end(),
                    [](const Json& p) { return p["status"] == "ACTIVE" || p["status"] == "LOCKED"; }))
      return refuse(res, 400, "The broadcaster already has an active prediction");
    const Json outcomeRecord = predictionRecord_["outcomes"][0];
    const auto& given = b["outcomes"];
    Json outcomes = Json::array();
    for (std::size_t i = 0; i < given.size(); ++i) {
      Json outcome = outcomeRecord;
      outcome["id"] = shared_.newId("outcome");
      outcome["title"] = given[i]["title"];
      // Two outcomes are blue and pink; more are all blue.
      outcome["color"] = given.size() == 2 && i == 1 ? "PINK" : "BLUE";
      outcomes.push_back(std::move(outcome));
    }
    Json prediction = predictionRecord_;
    prediction["id"] = shared_.newId("prediction");
    stamp(prediction, call.account);
    prediction["title"] = b["title"];
    prediction["winning_outcome_id"] = nullptr;
    prediction["outcomes"] = std::move(outcomes);
    prediction["prediction_window"] = b["prediction_window"];
    prediction["status"] = "ACTIVE";
    prediction["created_at"] = shared_.now();
    prediction["ended_at"] = nullptr;
    prediction["locked_at"] = nullptr;
    predictions_.insert(predictions_.begin(), prediction);
    return twitch::sendData(res, Json::array({prediction}));
  }
  if (!isText(b, "id")) return refuse(res, 400, "Missing required parameter \"id\"");
  if (!isText(b, "status") || (b["status"] != "RESOLVED" && b["status"] != "CANCELED" && b["status"] != "LOCKED"))
    return refuse(res, 400, "The status must be RESOLVED, CANCELED or LOCKED");
  for (auto& p : predictions_) {
    if (p["id"] != b["id"]) continue;
    // ACTIVE may go to LOCKED, RESOLVED or CANCELED, and so may LOCKED; the last two are final.
    if (p["status"] != "ACTIVE" && p["status"] != "LOCKED") return refuse(res, 400, "The prediction has ended");
    // The winner is checked before anything in the record changes, so a refused request leaves the
    // prediction as it was. With outcomes A and B, naming C gives 400.
    if (b["status"] == "RESOLVED") {
      bool known = isText(b, "winning_outcome_id") &&
                   std::any_of(p["outcomes"].begin(), p["outcomes"].end(),
                               [&](const Json& o) { return o["id"] == b["winning_outcome_id"]; });
      if (!known) return refuse(res, 400, "The winning_outcome_id must name one of the outcomes");
      p["winning_outcome_id"] = b["winning_outcome_id"];
    }
    p["status"] = b["status"];
    // Locking leaves ended_at null, because the prediction can still be resolved or cancelled.
    if (b["status"] == "LOCKED") p["locked_at"] = shared_.now();
    else p["ended_at"] = shared_.now();
    return twitch::sendData(res, Json::array({p}));
  }
  return refuse(res, 400, "The prediction was not found");
}

}  // namespace fakes
