#pragma once
// A loopback stand-in for Twitch's identity service and Helix API, on an ephemeral port. Like the
// real service it answers 401 unless the bearer token is one it issued and the Client-Id is the
// application's. The authorize page redirects at once, as it does for a streamer who already
// agreed (or declined).
#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/helix_channel_fake.h"

namespace fakes {

class TwitchFake {
 public:
  struct Account {
    std::string id;
    std::string login;
    std::string display_name;
    std::string broadcaster_type;
  };

  explicit TwitchFake(std::string clientId);
  ~TwitchFake();

  std::string baseUrl() const;  // http://127.0.0.1:{port}

  // Tokens the service accepts, and the account each belongs to.
  void addToken(const std::string& token, Account account);
  // The token the next authorize grants.
  void grantOnAuthorize(const std::string& token);
  // The next authorize is declined by the streamer.
  void declineOnAuthorize(bool decline);
  // Every users call answers this status and body (0: behave normally).
  void failUsers(int status, std::string body = "");
  // Every users call answers 200 with this body (empty: the account's record).
  void answerUsersWith(std::string body);

  struct Seen {
    std::string path;
    std::string authorization;
    std::string clientId;
  };
  std::vector<Seen> requests() const;

  // The channel, stream, category and clip endpoints, with their own state and request log.
  HelixChannel& channel() { return channel_; }

 private:
  // The account of the request's bearer token; answers 401 itself when there is none.
  std::optional<Account> authorize(const httplib::Request& req, httplib::Response& res);

  void handleAuthorize(const httplib::Request& req, httplib::Response& res);
  void handleUsers(const httplib::Request& req, httplib::Response& res);

  std::string clientId_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex m_;
  std::map<std::string, Account> tokens_;
  std::string grant_;
  bool decline_ = false;
  int failStatus_ = 0;
  std::string failBody_;
  std::string usersBody_;
  std::vector<Seen> seen_;
  HelixChannel channel_;
};

// What a browser does with an authorize address: asks the identity service, follows its redirect
// to the loopback listener (without the fragment, as browsers do), then does what the callback
// page's script does. Returns the listener's answer to the script's request, or an error text.
std::string browseSignIn(const std::string& authorizeUrl);

}  // namespace fakes
