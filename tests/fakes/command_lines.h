#pragma once
// The command loop of a fake peer's process (for the end-to-end suite): prints "port <n>", then
// reads one command a line on standard input ("<verb>" or "<verb> <JSON value>"), answering each
// with "done" or "error <text>", until standard input closes.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace fakes {

using Command = std::function<void(const std::string& verb, const nlohmann::ordered_json& value)>;

// One line on standard output, flushed, for the driver to read at once.
void printLine(const std::string& line);

// Returns once standard input has closed.
void serveCommandLines(int port, const Command& command);

}  // namespace fakes
