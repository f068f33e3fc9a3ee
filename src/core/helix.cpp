/*
 * Parses JSON text while noting which objects repeat a key, since the finished tree keeps one
 * value per key and can no longer tell. Parser events drive a stack of frames, one per open object
 * or array, and each frame's path is built with child(). The readers look repeats up by path, so
 * both sides must build paths the same way.
 */
#include "core/helix.h"

#include <unordered_set>

namespace core::helix {

// Escapes as JSON Pointer does: key "a/b" under "/data" gives "/data/a~1b", which cannot be taken
// for b inside a.
std::string child(const std::string& path, std::string_view key) {
  std::string out = path;
  out += '/';
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

std::string child(const std::string& path, std::size_t index) { return fmt::format("{}/{}", path, index); }

Result<Document> parse(std::string_view text) {
  if (auto shallow = json::checkDepth(text); !shallow) return fail(shallow.error());
  struct Frame {
    bool array = false;
    std::size_t next = 0;  // index of the next element of an array
    std::string key;       // the key whose value comes next in an object
    std::string path;
    std::unordered_set<std::string> seen;
  };
  Document doc;
  std::vector<Frame> frames;
  // The path of the value that starts now, counted in its parent.
  auto startValue = [&frames]() -> std::string {
    // The root's path is empty, as read() passes it.
    if (frames.empty()) return "";
    auto& parent = frames.back();
    return parent.array ? child(parent.path, parent.next++) : child(parent.path, parent.key);
  };
  Json::parser_callback_t track = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        Frame f;
        f.array = event == Json::parse_event_t::array_start;
        f.path = startValue();
        frames.push_back(std::move(f));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!frames.empty()) {
          auto& top = frames.back();
          top.key = parsed.get<std::string>();
          if (!top.seen.insert(top.key).second) doc.repeated.emplace(top.path, top.key);
        }
        break;
      case Json::parse_event_t::value:
        // Plain elements need no path but still count: in [5, {}] the 5 moves next to 1, so the
        // object gets "/1".
        if (!frames.empty() && frames.back().array) frames.back().next++;
        break;
    }
    return true;
  };
  try {
    doc.root = Json::parse(text.begin(), text.end(), track);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return doc;
}

}  // namespace core::helix
