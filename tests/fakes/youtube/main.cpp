// The YouTube fake as a process of its own, for the end-to-end suite (launched by
// tests/e2e/harness.mjs). Prints "port <n>" once it listens, then takes one command a line on
// standard input, answering each with "done" (or "error <text>"), and ends when standard input
// closes, so it never outlives the suite:
//   key "<key>"                                   a key it accepts
//   channel {"id", "handle"}                      a channel and its handle
//   live {"channel", "video", "chat"}             the channel broadcasts, its chat active
//   end "<video>"                                 the broadcast is over
//   message {"chat", "author", "text"}            a text message in the chat
//   video {"id", "title", "author"}               a public video that oEmbed describes
//   interval <ms> | null                          what chat pages suggest as the next wait
//   quota <units>                                 the units left today
//   answer {"path", "status", "body", "times"}    canned answers; clear ends them and the stalls
//   stall "<path>"
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/command_lines.h"
#include "fakes/youtube/server.h"

namespace {

using Json = nlohmann::ordered_json;

void command(fakes::YouTubeFake& fake, const std::string& verb, const Json& value) {
  auto text = [&](const char* key) { return value.at(key).get<std::string>(); };
  if (verb == "key") fake.addKey(value.get<std::string>());
  else if (verb == "channel") fake.addChannel(text("id"), text("handle"));
  else if (verb == "live") fake.goLive(text("channel"), text("video"), text("chat"));
  else if (verb == "end") fake.endBroadcast(value.get<std::string>());
  else if (verb == "message") fake.addMessage(text("chat"), text("author"), text("text"));
  else if (verb == "video") fake.addVideoInfo(text("id"), text("title"), text("author"));
  else if (verb == "interval")
    fake.setPollingInterval(value.is_null() ? std::nullopt : std::optional(value.get<std::uint64_t>()));
  else if (verb == "quota") fake.setQuota(value.get<std::int64_t>());
  else if (verb == "answer")
    fake.answer(text("path"), value.at("status").get<int>(), text("body"), value.value("times", 0));
  else if (verb == "stall") fake.stall(value.get<std::string>());
  else if (verb == "clear") fake.clearAnswers();
  else throw std::runtime_error("unknown command " + verb);
}

}  // namespace

int main() {
  fakes::YouTubeFake fake;
  fakes::printLine("port " + std::to_string(fake.port()));
  fakes::serveCommandLines([&](const std::string& verb, const Json& value) { command(fake, verb, value); });
  return 0;
}
