// The Hue fakes as a process of their own, for the end-to-end suite (launched by
// tests/e2e/harness.mjs): one bridge, and the discovery service that lists it. Prints
// "bridge <address>", then "port <n>" (the discovery service's) once both listen, then takes one
// command a line on standard input, answering each with "done" (or "error <text>"), and ends when
// standard input closes, so it never outlives the suite:
//   press      the bridge's link button is pressed
//   requests   prints "request <method> <target> <body>" for every request the bridge saw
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
    if (line == "press") {
      bridge.pressLinkButton();
    } else if (line == "requests") {
      for (const auto& seen : bridge.requests()) print("request " + seen.method + " " + seen.target + " " + seen.body);
    } else {
      print("error unknown command " + line);
      continue;
    }
    print("done");
  }
  return 0;
}
