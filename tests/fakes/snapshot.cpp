#include "fakes/snapshot.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fakes {

nlohmann::ordered_json snapshot(const std::string& peer, const std::string& name) {
  // Appended in steps: g++ 12 warns falsely (array-bounds) on a chain of + over a literal.
  std::string path = CORVULINE_SNAPSHOTS_DIR;
  path.append("/").append(peer).append("/").append(name).append(".json");
  std::ifstream in(path);
  if (!in) throw std::runtime_error("no snapshot " + path);
  std::stringstream text;
  text << in.rdbuf();
  auto json = nlohmann::ordered_json::parse(text.str(), nullptr, false);
  if (json.is_discarded()) throw std::runtime_error("snapshot " + path + " is not JSON");
  return json;
}

}  // namespace fakes
