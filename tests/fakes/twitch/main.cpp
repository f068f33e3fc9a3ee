// The Twitch fake as a process of its own, for the end-to-end suite (launched by
// tests/e2e/harness.mjs): the identity service and Helix, with the EventSub websocket service
// beside them, whose sessions Helix's subscriptions bind to. Prints "eventsub <n>" (the
// websocket port) and "port <n>" once both listen, then "eventsub-session <id>" for every
// session welcomed and "subscription <type> <session id>" for every subscription made. Takes one
// command a line on standard input, answering each with "done" (or "error <text>"), and ends when
// standard input closes, so it never outlives the suite:
//   account {"token", "id", "login", "display_name", "broadcaster_type"}  a token it accepts
//   grant "<token>"        the next sign-ins grant this token
//   decline                the next sign-ins are declined
//   channel {...}          the channel's members to change (those of HelixChannel::Channel)
//   categories [...]       what the category search looks through
//   live {"viewer_count", "started_at"}  /  offline
//   other_channel {"id", "login", "name", "profile_image_url", "live": {"game_id", "game_name",
//                  "title", "viewer_count", "language", "tags", "started_at"}}  another channel,
//                          live when "live" is given
//   follow {"follower", "channel"}  one user id follows another
//   reward {"id", "title", "cost", "background_color"}  a reward the application made
//   redemption {"id", "reward_id", "user_name", "redeemed_at", "user_input"}  an unfulfilled one
//   redemptions            prints "redemption <JSON>" for every redemption, in the order made: id,
//                          reward_id, status
//   rewards                prints "reward <JSON>" for every reward: id, title, cost, prompt,
//                          background_color, is_user_input_required,
//                          should_redemptions_skip_request_queue
//   raids                  prints "raid <JSON>" for every raid start asked for, in order:
//                          from_broadcaster_id, to_broadcaster_id; then "pending-raid <id>"
//                          while one is pending
//   raid_done              the pending raid went out
//   eventsub_refuse <status>  every EventSub subscription is refused with this status (400..599)
//                          from now on, as Twitch refusing them; null: they are made again
#include <QCoreApplication>

#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/logging.h"
#include "fakes/eventsub/server.h"
#include "fakes/twitch/server.h"
#include "support/input_lines.h"

namespace {

using Json = nlohmann::ordered_json;

// Lines come from the event loop and from Helix's own threads.
void print(const std::string& line) {
  static std::mutex lock;
  std::lock_guard lk(lock);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void changeChannel(fakes::HelixChannel& helix, const Json& changes) {
  auto channel = helix.channel();
  channel.broadcaster_id = changes.value("broadcaster_id", channel.broadcaster_id);
  channel.broadcaster_login = changes.value("broadcaster_login", channel.broadcaster_login);
  channel.broadcaster_name = changes.value("broadcaster_name", channel.broadcaster_name);
  channel.game_id = changes.value("game_id", channel.game_id);
  channel.game_name = changes.value("game_name", channel.game_name);
  channel.title = changes.value("title", channel.title);
  channel.tags = changes.value("tags", channel.tags);
  channel.delay = changes.value("delay", channel.delay);
  channel.partner = changes.value("partner", channel.partner);
  helix.setChannel(std::move(channel));
}

void command(fakes::TwitchFake& fake, const std::string& verb, const Json& value) {
  if (verb == "account") {
    auto text = [&](const char* key) { return value.at(key).get<std::string>(); };
    fake.addToken(text("token"),
                  {text("id"), text("login"), text("display_name"), value.value("broadcaster_type", "")});
  } else if (verb == "grant") {
    fake.grantOnAuthorize(value.get<std::string>());
    fake.declineOnAuthorize(false);
  } else if (verb == "decline") {
    fake.declineOnAuthorize(true);
  } else if (verb == "channel") {
    changeChannel(fake.channel(), value);
  } else if (verb == "categories") {
    fake.channel().setCategories(value.get<std::vector<Json>>());
  } else if (verb == "live") {
    fake.channel().goLive({value.at("viewer_count").get<std::uint32_t>(), value.at("started_at").get<std::string>()});
  } else if (verb == "offline") {
    fake.channel().goOffline();
  } else if (verb == "other_channel") {
    fakes::HelixDirectory::Channel channel{value.at("id").get<std::string>(), value.at("login").get<std::string>(),
                                           value.at("name").get<std::string>(), value.value("profile_image_url", ""),
                                           std::nullopt};
    if (value.contains("live")) {
      const auto& live = value["live"];
      fakes::HelixDirectory::Live stream;
      stream.game_id = live.value("game_id", "");
      stream.game_name = live.value("game_name", "");
      stream.title = live.value("title", "");
      stream.viewer_count = live.value("viewer_count", 0u);
      stream.language = live.value("language", stream.language);
      stream.tags = live.value("tags", stream.tags);
      stream.started_at = live.value("started_at", stream.started_at);
      channel.live = std::move(stream);
    }
    fake.directory().addChannel(std::move(channel));
  } else if (verb == "follow") {
    fake.directory().follow(value.at("follower").get<std::string>(), value.at("channel").get<std::string>());
  } else if (verb == "reward") {
    fakes::HelixRewards::Reward reward;
    reward.id = value.at("id").get<std::string>();
    reward.title = value.at("title").get<std::string>();
    reward.cost = value.value("cost", reward.cost);
    reward.background_color = value.value("background_color", reward.background_color);
    fake.rewards().addReward(std::move(reward));
  } else if (verb == "redemption") {
    fake.rewards().addRedemption({value.at("id").get<std::string>(), value.at("reward_id").get<std::string>(),
                                  value.at("user_name").get<std::string>(), value.at("redeemed_at").get<std::string>(),
                                  "UNFULFILLED", value.value("user_input", "")});
  } else if (verb == "rewards") {
    for (const auto& r : fake.rewards().allRewards())
      print("reward " + Json{{"id", r.id},
                             {"title", r.title},
                             {"cost", r.cost},
                             {"prompt", r.prompt},
                             {"background_color", r.background_color},
                             {"is_user_input_required", r.is_user_input_required},
                             {"should_redemptions_skip_request_queue", r.should_redemptions_skip_request_queue}}
                            .dump());
  } else if (verb == "raids") {
    for (const auto& r : fake.requests()) {
      if (r.method != "POST" || r.path != "/helix/raids") continue;
      auto param = [&](const char* key) {
        auto it = r.params.find(key);
        return it == r.params.end() ? std::string() : it->second;
      };
      print("raid " + Json{{"from_broadcaster_id", param("from_broadcaster_id")},
                           {"to_broadcaster_id", param("to_broadcaster_id")}}
                          .dump());
    }
    if (auto pending = fake.raids().pendingRaid()) print("pending-raid " + *pending);
  } else if (verb == "raid_done") {
    fake.raids().finishRaid();
  } else if (verb == "redemptions") {
    for (const auto& r : fake.rewards().allRedemptions())
      print("redemption " + Json{{"id", r.id}, {"reward_id", r.reward_id}, {"status", r.status}}.dump());
  } else if (verb == "eventsub_refuse") {
    if (!value.is_null() && !(value.is_number_integer() && value.get<int>() >= 400 && value.get<int>() <= 599))
      throw std::runtime_error("a refusal is a status from 400 to 599, or null");
    for (const char* type : {"channel.channel_points_custom_reward_redemption.add", "channel.raid"}) {
      if (value.is_null()) fake.eventsub().accept(type);
      else fake.eventsub().refuse(type, value.get<int>());
    }
  } else {
    throw std::runtime_error("unknown command " + verb);
  }
}

}  // namespace

int main(int argc, char** argv) {
  core::initLogging();
  QCoreApplication application(argc, argv);
  fakes::TwitchFake fake(CORVULINE_TWITCH_CLIENT_ID);
  fakes::EventSubFake eventsub;
  eventsub.onWelcome = [](const std::string& session) { print("eventsub-session " + session); };
  fake.eventsub().attach(eventsub.sessions());
  fake.eventsub().onSubscribed(
      [](const std::string& type, const std::string& session) { print("subscription " + type + " " + session); });
  print("eventsub " + std::to_string(eventsub.port()));
  auto base = fake.baseUrl();
  print("port " + base.substr(base.rfind(':') + 1));
  testing_support::InputLines input([&](const std::string& line) {
    auto space = line.find(' ');
    auto verb = line.substr(0, space);
    try {
      command(fake, verb, space == std::string::npos ? Json() : Json::parse(line.substr(space + 1)));
      print("done");
    } catch (const std::exception& e) {
      print(std::string("error ") + e.what());
    }
  });
  return application.exec();
}
