#pragma once
// The poll and prediction endpoints of the Twitch fake. Like the real service: 2 to 5 choices
// and 15 to 1800 seconds for a poll, 2 to 10 outcomes and a window of 30 to 1800 seconds for a
// prediction, one active of each at a time, and an ended one cannot change again (400 otherwise).
// The broadcaster is named in the query of a GET and in the body of a POST or PATCH.
#include <vector>

#include "fakes/twitch/helix.h"

namespace fakes {

class HelixPolls : public twitch::Group {
 public:
  using Json = twitch::Json;

  explicit HelixPolls(twitch::Shared& shared);

  bool handle(const twitch::Call& call, httplib::Response& res) override;

 private:
  void polls(const twitch::Call& call, httplib::Response& res, const Json& body);
  void predictions(const twitch::Call& call, httplib::Response& res, const Json& body);

  twitch::Shared& shared_;
  const Json pollRecord_ = twitch::recordOf("polls");
  const Json predictionRecord_ = twitch::recordOf("predictions");
  std::vector<Json> polls_;        // newest first, as the service lists them
  std::vector<Json> predictions_;  // newest first
};

}  // namespace fakes
