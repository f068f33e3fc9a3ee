#pragma once
// Real-shaped answers of the peers, written by hand from their published shapes and kept in
// tests/snapshots/<peer>/<name>.json. A fake serves them, changed only in the members it models,
// so every other member reaches the program as the peer sends it.
#include <nlohmann/json.hpp>

#include <string>

namespace fakes {

// The snapshot's JSON, keys in the file's order. Throws when the file is missing or is not JSON:
// a fake never serves a guess.
nlohmann::ordered_json snapshot(const std::string& peer, const std::string& name);

}  // namespace fakes
