#pragma once
// The raid endpoints of the Twitch fake. Like the real service: a raid is started from the token's
// own channel to another channel that is live and stays pending until it is cancelled (or goes
// out, `finishRaid`); a second start while one is pending is refused with 409, a cancel with
// nothing pending with 404; the target must not be the broadcaster (400, "yourself"), must exist
// (404) and be live (400, "offline"); more than 10 starts are refused with 429.
#include <optional>
#include <string>

#include "fakes/twitch/directory.h"
#include "fakes/twitch/helix.h"

namespace fakes {

class HelixRaids : public twitch::Group {
 public:
  HelixRaids(twitch::Shared& shared, const HelixDirectory& directory);

  // The user id of the pending raid's target.
  std::optional<std::string> pendingRaid() const;
  // The pending raid went out.
  void finishRaid();

  bool handle(const twitch::Call& call, httplib::Response& res) override;

 private:
  void start(const twitch::Call& call, httplib::Response& res);
  void cancel(const twitch::Call& call, httplib::Response& res);

  static constexpr int kStartLimit = 10;

  twitch::Shared& shared_;
  const HelixDirectory& directory_;
  std::optional<std::string> pending_;
  int starts_ = 0;
};

}  // namespace fakes
