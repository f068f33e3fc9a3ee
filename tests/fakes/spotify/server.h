#pragma once
// A loopback stand-in for Spotify's accounts service and Web API on one ephemeral port. The
// accounts service: "/authorize" sends the browser back to the registered redirect URI with a
// one-use code and the state (or error=access_denied when the streamer refuses); "/api/token"
// trades a code for tokens after checking the client id, the redirect URI and the S256 verifier,
// and refreshes (rotating the refresh token when told to); its refusals are 400 "invalid_grant".
// The Web API below "/v1": every request needs a live bearer token (401 otherwise); the profile,
// the track now playing (200, or 204 when nothing plays), the queue, and play, pause, next and
// previous (204, or 404 "No active device found"). It misbehaves on demand with canned answers
// and stalls, and keeps every request.
#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/answer_control.h"
#include "fakes/path_answers.h"

namespace fakes {

class SpotifyFake {
 public:
  using Json = nlohmann::ordered_json;

  SpotifyFake();
  ~SpotifyFake();
  SpotifyFake(const SpotifyFake&) = delete;
  SpotifyFake& operator=(const SpotifyFake&) = delete;

  std::string accountsUrl() const;  // http://127.0.0.1:{port}
  std::string apiUrl() const;       // http://127.0.0.1:{port}/v1
  int port() const { return port_; }

  // ---- the accounts service ----
  // Redirect URIs the app registered ("http://127.0.0.1:19847/callback" at start).
  void registerRedirect(const std::string& uri);
  // The streamer refuses at the authorize page: the browser goes back with error=access_denied.
  void deny(bool refuse);
  // A refresh answers a new refresh token too (and the old one stops working).
  void rotate(bool rotateRefreshTokens);
  // What token answers give as expires_in (3600 at start).
  void setLifetime(std::int64_t seconds);
  // Tokens issued as if by a sign-in earlier (for tests that start signed in).
  void issue(const std::string& clientId, const std::string& accessToken, const std::string& refreshToken);
  // Every access token issued so far is refused as expired from now on.
  void expireAccessTokens();

  // ---- the Web API's data ----
  // The profile's display name (none: left out as null) and image URLs.
  void setUser(std::optional<std::string> displayName, std::vector<std::string> images);
  // The item now playing (a track object as the API sends it) or none (204).
  void setPlaying(std::optional<Json> track, bool isPlaying = true, std::uint64_t progressMs = 64000);
  // The queue's tracks, in order.
  void setQueue(std::vector<Json> tracks);
  // Whether a device is active; without one, controls answer 404 "No active device found".
  void setDeviceActive(bool active);
  bool isPlaying() const;

  // A track object of the snapshot's shape with these values.
  static Json track(const std::string& name, const std::vector<std::string>& artists,
                    std::uint64_t durationMs = 187000);

  // ---- misbehaviour on demand ----
  // Requests for `path` ("/api/token", "/v1/me/player/queue") get this status and body instead of
  // the service's answer: the next `times` ones, or all until cleared when `times` is 0. Status 0:
  // the request is handled, then its connection closes with no answer.
  void answer(const std::string& path, int status, std::string body, int times = 0) {
    answers_.answer(path, status, std::move(body), times);
  }
  // Requests for `path` get no answer until stalls are cleared or the fake goes.
  void stall(const std::string& path) { answers_.stall(path); }
  void clearAnswers() { answers_.clear(); }  // and the stalls

  // ---- what the fake saw ----
  struct Seen {
    std::string method;
    std::string path;
    std::string query;                                      // as sent, still percent-encoded
    std::string body;                                       // as sent
    std::vector<std::pair<std::string, std::string>> form;  // a form body's fields, decoded, in order
    std::string authorization;                              // the Authorization header
  };
  std::vector<Seen> requests() const;
  std::vector<Seen> requests(const std::string& path) const;

 private:
  struct Code {
    std::string clientId, redirectUri, challenge;
  };
  void handle(const httplib::Request& req, httplib::Response& res);
  // Under the lock: the service's own answers.
  void authorize(const httplib::Request& req, httplib::Response& res);
  void token(const Seen& seen, httplib::Response& res);
  void api(const std::string& path, const httplib::Request& req, httplib::Response& res);
  Json issueTokens(const std::string& clientId, bool withRefresh);

  mutable std::mutex mutex_;
  PathAnswers answers_{mutex_};
  std::vector<std::string> redirects_ = {"http://127.0.0.1:19847/callback"};
  bool deny_ = false;
  bool rotate_ = false;
  std::int64_t lifetime_ = 3600;
  std::map<std::string, Code> codes_;
  std::map<std::string, std::string> refreshTokens_;  // token -> client id
  std::map<std::string, bool> accessTokens_;          // token -> expired
  int issued_ = 0;
  std::optional<std::string> displayName_ = "Nightjar Streams";
  std::vector<std::string> images_;
  std::optional<Json> playing_;
  bool isPlaying_ = true;
  std::uint64_t progressMs_ = 0;
  std::vector<Json> queue_;
  bool deviceActive_ = true;
  std::vector<Seen> seen_;
  AnswerControlServer server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace fakes
