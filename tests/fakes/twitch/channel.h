#pragma once
// The channel, stream, category-search and clip endpoints of the Twitch fake. Like the real
// service: 204 for a channel update, made only with the broadcaster's own token; the stream only
// while the channel is live; 202 for a clip and 404 for a clip while offline; 400 for tags or
// delays the service refuses, 403 for a delay on a channel that is not a partner's. Its stream is
// listed by HelixDirectory with the other channels' streams.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakes/twitch/helix.h"

namespace fakes {

class HelixChannel : public twitch::Group {
 public:
  using Json = twitch::Json;
  struct Channel {
    std::string broadcaster_id;
    std::string broadcaster_login;
    std::string broadcaster_name;
    std::string game_id;
    std::string game_name;
    std::string title;
    std::vector<std::string> tags;
    std::uint32_t delay = 0;
    bool partner = false;  // only partners may set a delay
  };
  struct Stream {
    std::uint32_t viewer_count = 0;
    std::string started_at;  // RFC 3339
    std::string language = "en";
  };

  explicit HelixChannel(twitch::Shared& shared);

  void setChannel(Channel channel);
  Channel channel() const;
  // Live with this stream (title and category are the channel's), or offline.
  void goLive(Stream stream);
  void goOffline();
  // The categories the search looks through: objects with at least "id" and "name".
  void setCategories(std::vector<Json> categories);

  bool handle(const twitch::Call& call, httplib::Response& res) override;
  // The channel's stream as /helix/streams lists it, while live; the caller holds the lock.
  std::optional<Json> liveRecord() const;

 private:
  void channels(const twitch::Call& call, httplib::Response& res);
  void updateChannel(const twitch::Call& call, httplib::Response& res);
  void searchCategories(const twitch::Call& call, httplib::Response& res);
  void clips(const twitch::Call& call, httplib::Response& res);

  twitch::Shared& shared_;
  const Json channelRecord_ = twitch::recordOf("channels");
  const Json streamRecord_ = twitch::recordOf("streams");
  const Json clipRecord_ = twitch::recordOf("clips");
  Channel channel_;
  std::optional<Stream> stream_;
  std::vector<Json> categories_;
};

}  // namespace fakes
