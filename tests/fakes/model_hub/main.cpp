// The model hub fake as a process of its own, for the end-to-end suite (launched by
// tests/e2e/harness.mjs). Prints "port <n>" once it listens, then takes one command a line on
// standard input, answering each with "done" (or "error <text>"), and ends when standard input
// closes, so it never outlives the suite:
//   publish {"repository", "folder"}   a model folder's config.json and weights under a repository
//   rate <bytes per second>            how fast the weights go out from the next download (0: at once)
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/command_lines.h"
#include "fakes/model_hub/server.h"

namespace {

using Json = nlohmann::ordered_json;

void command(fakes::ModelHub& hub, const std::string& verb, const Json& value) {
  if (verb == "publish")
    hub.publishFolder(value.at("repository").get<std::string>(), value.at("folder").get<std::string>());
  else if (verb == "rate") hub.setRate(value.get<std::size_t>());
  else throw std::runtime_error("unknown command " + verb);
}

}  // namespace

int main() {
  fakes::ModelHub hub;
  const auto url = hub.url();
  fakes::printLine("port " + url.substr(url.rfind(':') + 1));
  fakes::serveCommandLines([&](const std::string& verb, const Json& value) { command(hub, verb, value); });
  return 0;
}
