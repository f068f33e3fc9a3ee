// The Twitch fake as a process of its own, for the end-to-end suite: identity service and Helix
// on an ephemeral loopback port, with one signed-up broadcaster whose channel is live. Prints its
// base address on the first line, then takes "live" / "offline" lines on standard input, and
// ends when standard input closes (so it never outlives the suite).
#include <QDateTime>

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/twitch_fake.h"

int main(int argc, char** argv) {
  std::string token = argc > 1 ? argv[1] : "e2e-broadcaster-token";
  fakes::TwitchFake fake(CORVULINE_TWITCH_CLIENT_ID);
  fake.addToken(token, {"141981764", "corvus", "Corvus", "partner"});
  fake.grantOnAuthorize(token);
  auto& helix = fake.channel();
  helix.setChannel({"141981764", "corvus", "Corvus", "509658", "Just Chatting", "Morning coffee", {"English"}, 0, true});
  helix.setCategories({{{"box_art_url", "https://static-cdn.example/jc.jpg"}, {"name", "Just Chatting"}, {"id", "509658"}},
                       {{"box_art_url", "https://static-cdn.example/chess.jpg"}, {"name", "Chess"}, {"id", "743"}},
                       {{"box_art_url", "https://static-cdn.example/cv.jpg"}, {"name", "Chess Variants"}, {"id", "1811"}}});
  auto started = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate).toStdString();
  helix.goLive({4321, started});

  std::printf("%s\n", fake.baseUrl().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "live") helix.goLive({4321, started});
    else if (line == "offline") helix.goOffline();
  }
  return 0;
}
