#pragma once
// The other channels of the Twitch fake and who follows whom: live streams by user id and by
// category, the streamer's followed channels that are live, the streamer's followers and users by
// id. Like the real service: lists sorted by viewers (most first) where it sorts them, followers
// newest first, "first" 20 by default and at most 100, at most 100 ids a request, and the
// streamer's own follow lists only on the streamer's own token. The streamer's own live stream
// (HelixChannel) is one of the streams.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/twitch/channel.h"
#include "fakes/twitch/helix.h"

namespace fakes {

class HelixDirectory : public twitch::Group {
 public:
  using Json = twitch::Json;
  using Live = twitch::LiveStream;
  struct Channel {
    std::string id;
    std::string login;
    std::string name;
    std::string profile_image_url;
    std::optional<Live> live;  // offline without
  };

  HelixDirectory(twitch::Shared& shared, const HelixChannel& own);

  // Adds the channel, or replaces the one with its id.
  void addChannel(Channel channel);
  // `followerId` follows `channelId` from now on (the newest follow of a channel is listed first).
  void follow(const std::string& followerId, const std::string& channelId);

  bool handle(const twitch::Call& call, httplib::Response& res) override;
  // The other channel of that id; the caller holds the lock.
  const Channel* channelById(const std::string& id) const { return find(id); }
  // GET /helix/users with "id" parameters; false when it has none (the token's own user).
  bool users(const twitch::Call& call, httplib::Response& res, const Json& ownUser);

 private:
  void streams(const twitch::Call& call, httplib::Response& res);
  void followedStreams(const twitch::Call& call, httplib::Response& res);
  void followers(const twitch::Call& call, httplib::Response& res);
  Json streamOf(const Channel& channel) const;
  // The "first" parameter, 20 without one; refuses an out-of-range one itself.
  std::optional<std::size_t> first(const twitch::Call& call, httplib::Response& res) const;
  const Channel* find(const std::string& id) const;

  twitch::Shared& shared_;
  const HelixChannel& own_;
  const Json streamRecord_ = twitch::recordOf("streams");
  std::vector<Channel> channels_;
  std::vector<std::pair<std::string, std::string>> follows_;  // (follower, channel), oldest first
};

}  // namespace fakes
