// The Hue fakes as a process of their own, for the end-to-end suite (launched by
// tests/e2e/harness.mjs): one bridge, and the discovery service that lists it. Prints
// "bridge <address>", then "port <n>" (the discovery service's) once both listen, then takes one
// command a line on standard input, answering each with "done" (or "error <text>"), and ends when
// standard input closes, so it never outlives the suite:
//   press          the bridge's link button is pressed
//   user           prints "user <name>": a user name the bridge issued, as a pairing made earlier
//   requests       prints "request <method> <target> <body>" for every request the bridge saw
//   lights         prints "lights <JSON>": every light as the bridge holds it now
//   scenes {...}   the bridge's scenes from now on, replacing the ones it had
//   away / back    the bridge drops off the network (connections are refused), and returns on
//                  the same address with everything it knew
#include <cstdio>
#include <iostream>
#include <string>

#include "fakes/hue/bridge.h"
#include "fakes/hue/discovery.h"

namespace {

void print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Carries out one command; false for one it does not know.
bool command(fakes::HueBridgeFake& bridge, const std::string& verb, const std::string& argument) {
  if (verb == "press") {
    bridge.pressLinkButton();
  } else if (verb == "user") {
    print("user " + bridge.addUser());
  } else if (verb == "requests") {
    for (const auto& seen : bridge.requests()) print("request " + seen.method + " " + seen.target + " " + seen.body);
  } else if (verb == "lights") {
    print("lights " + bridge.resources("lights").dump());
  } else if (verb == "scenes") {
    auto scenes = fakes::HueBridgeFake::Json::parse(argument);
    if (!scenes.is_object()) throw std::runtime_error("scenes must be an object");
    bridge.setResources("scenes", std::move(scenes));
  } else if (verb == "away") {
    bridge.goAway();
  } else if (verb == "back") {
    if (!bridge.comeBack()) throw std::runtime_error("the bridge's port is taken");
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  fakes::HueBridgeFake bridge;
  fakes::HueDiscoveryFake discovery;
  discovery.addBridge("ecb5fafffe0a1b2c", bridge.address());
  auto base = discovery.baseUrl();
  print("bridge " + bridge.address());
  print("port " + base.substr(base.rfind(':') + 1));
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    const auto verb = line.substr(0, space);
    try {
      if (!command(bridge, verb, space == std::string::npos ? std::string() : line.substr(space + 1))) {
        print("error unknown command " + line);
        continue;
      }
    } catch (const std::exception& e) {
      print(std::string("error ") + e.what());
      continue;
    }
    print("done");
  }
  return 0;
}
