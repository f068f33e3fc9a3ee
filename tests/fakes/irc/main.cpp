// The Twitch chat server fake as a process of its own, for the end-to-end suite (launched by
// tests/e2e/harness.mjs), in the clear on loopback, or over TLS when started with
// `--tls <certificate.pem> <key.pem>` (a certificate for "localhost"). Prints "port <n>" once it listens and
// "line <n> <text>" for every line a client sends, then takes one command a line on standard
// input, answering each with "done" (or "error <text>"), and ends when standard input closes:
//   token {"token", "login"}                            a token that signs in
//   say {"channel", "login", "text", "tags"}            a viewer's line ("tags" may be left out)
//   ping  /  reconnect  /  close
//   refuse {"refusing": true|false}                     stop or start listening (same port)
#include <QCoreApplication>

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/irc/server.h"
#include "support/input_lines.h"

namespace {

using Json = nlohmann::ordered_json;

void print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void command(fakes::FakeIrc& fake, const std::string& verb, const Json& value) {
  if (verb == "token") {
    fake.addToken(value.at("token").get<std::string>(), value.at("login").get<std::string>());
  } else if (verb == "say") {
    fake.say(value.at("channel").get<std::string>(), value.at("login").get<std::string>(),
             value.at("text").get<std::string>(), value.value("tags", ""));
  } else if (verb == "ping") {
    fake.ping();
  } else if (verb == "reconnect") {
    fake.reconnect();
  } else if (verb == "close") {
    fake.closeAll();
  } else if (verb == "refuse") {
    fake.refuse(value.at("refusing").get<bool>());
  } else {
    throw std::runtime_error("unknown command " + verb);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::optional<fakes::FakeIrc::Tls> tls;
  if (argc == 4 && std::string(argv[1]) == "--tls") tls = fakes::FakeIrc::Tls{argv[2], argv[3]};
  fakes::FakeIrc fake(tls);
  fake.onLine = [](const std::string& line) { print("line " + line); };
  print("port " + std::to_string(fake.port()));
  testing_support::InputLines input([&](const std::string& line) {
    auto space = line.find(' ');
    try {
      command(fake, line.substr(0, space), space == std::string::npos ? Json() : Json::parse(line.substr(space + 1)));
      print("done");
    } catch (const std::exception& e) {
      print(std::string("error ") + e.what());
    }
  });
  return QCoreApplication::exec();
}
