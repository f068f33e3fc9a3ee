/*
 * Announces the port as the first output line, then runs the command for each input line and
 * answers it before reading the next.
 */
#include "fakes/command_lines.h"

#include <cstdio>
#include <iostream>

namespace fakes {
void printLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void serveCommandLines(int port, const Command& command) {
  printLine("port " + std::to_string(port));
  std::string line;
  while (std::getline(std::cin, line)) {
    auto space = line.find(' ');
    // Without a space, `space` is npos and the whole line becomes the verb.
    auto verb = line.substr(0, space);
    try {
      command(verb, space == std::string::npos ? nlohmann::ordered_json()
                                               : nlohmann::ordered_json::parse(line.substr(space + 1)));
      printLine("done");
    } catch (const std::exception& e) {
      printLine(std::string("error ") + e.what());
    }
  }
}

}  // namespace fakes
