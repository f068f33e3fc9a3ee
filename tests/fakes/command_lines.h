#pragma once
// The command lines of a fake that runs as a process of its own for the end-to-end suite: one
// command a line on standard input, "<verb>" or "<verb> <JSON value>", each answered "done" or
// "error <text>", until standard input closes (so the fake never outlives the suite).
#include <cstdio>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace fakes {

// One line on standard output, flushed at once: the driver reads it as it comes.
inline void printLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Runs `command` for each line, with a null value for a line without one; an exception it throws
// is the line's error.
inline void serveCommandLines(const std::function<void(const std::string&, const nlohmann::ordered_json&)>& command) {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    try {
      using Json = nlohmann::ordered_json;
      command(line.substr(0, space), space == std::string::npos ? Json() : Json::parse(line.substr(space + 1)));
      printLine("done");
    } catch (const std::exception& e) {
      printLine(std::string("error ") + e.what());
    }
  }
}

}  // namespace fakes
