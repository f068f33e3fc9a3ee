#pragma once
// A loopback stand-in for the YouTube Data API v3, on an ephemeral port below "/youtube/v3":
// search.list (live video results of a channel), channels.list by handle, videos.list with
// liveStreamingDetails, and liveChatMessages.list in pages; beside them the site's oEmbed endpoint
// "/oembed" (no key; 404 for a video it does not know). As the real service: every API request
// needs a key it knows (400 "keyInvalid" otherwise), and a day's quota is spent in units (5 a chat
// page, 100 a search, 1 otherwise), after which it answers 403 "quotaExceeded". It misbehaves on
// demand with canned answers and stalls, and keeps every request.
#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/path_answers.h"

namespace fakes {

class YouTubeFake {
 public:
  using Json = nlohmann::ordered_json;

  YouTubeFake();
  ~YouTubeFake();
  YouTubeFake(const YouTubeFake&) = delete;
  YouTubeFake& operator=(const YouTubeFake&) = delete;

  std::string baseUrl() const;    // http://127.0.0.1:{port}/youtube/v3
  std::string oembedUrl() const;  // http://127.0.0.1:{port}/oembed
  int port() const { return port_; }

  // ---- the service's data ----
  void addKey(const std::string& key);
  // The units left for today (10000 at start).
  void setQuota(std::int64_t units);
  std::int64_t quotaLeft() const;
  void addChannel(const std::string& channelId, const std::string& handle);
  // The channel broadcasts `videoId` live, its chat `liveChatId` active.
  void goLive(const std::string& channelId, const std::string& videoId, const std::string& liveChatId);
  // The broadcast is over: the video keeps its live details without an active chat.
  void endBroadcast(const std::string& videoId);
  // A text message in the chat; `item` for any other kind, as the service sends it.
  void addMessage(const std::string& liveChatId, const std::string& author, const std::string& text);
  void addItem(const std::string& liveChatId, Json item);
  // A public video that oEmbed describes.
  void addVideoInfo(const std::string& videoId, const std::string& title, const std::string& author);
  // What chat pages suggest as the wait before the next request; none: the key is left out.
  void setPollingInterval(std::optional<std::uint64_t> millis);

  // ---- misbehaviour on demand ----
  // Requests for `path` (below the base, as "/search", or "/oembed") get this status and body instead of the
  // service's answer: the next `times` ones, or all until cleared when `times` is 0.
  void answer(const std::string& path, int status, std::string body, int times = 0) {
    answers_.answer(path, status, std::move(body), times);
  }
  // Requests for `path` get no answer until stalls are cleared or the fake goes.
  void stall(const std::string& path) { answers_.stall(path); }
  void clearAnswers() { answers_.clear(); }  // and the stalls

  // ---- what the fake saw ----
  struct Seen {
    std::string path;                                // below the base
    std::string query;                               // as sent, still percent-encoded
    std::multimap<std::string, std::string> params;  // decoded
  };
  std::vector<Seen> requests() const;
  std::vector<Seen> requests(const std::string& path) const;

 private:
  struct Video {
    std::string channelId;
    std::string liveChatId;
    bool live = true;
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  // Under the lock: the service's own answer.
  void serve(const std::string& path, const httplib::Request& req, httplib::Response& res);
  void search(const httplib::Request& req, httplib::Response& res);
  void channels(const httplib::Request& req, httplib::Response& res);
  void videos(const httplib::Request& req, httplib::Response& res);
  void chatMessages(const httplib::Request& req, httplib::Response& res);
  void oembed(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mutex_;
  PathAnswers answers_{mutex_};
  std::vector<std::string> keys_;
  std::int64_t quota_ = 10'000;
  std::map<std::string, std::string> handles_;    // handle -> channel id
  std::map<std::string, std::string> liveVideo_;  // channel id -> video id
  std::map<std::string, Video> videos_;
  std::map<std::string, std::vector<Json>> chats_;
  std::map<std::string, std::pair<std::string, std::string>> videoInfo_;  // id -> title, author
  std::optional<std::uint64_t> pollingInterval_ = 5000;
  std::vector<Seen> seen_;
  int served_ = 0;  // for message ids
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace fakes
