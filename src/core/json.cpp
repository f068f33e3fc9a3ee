#include "core/json.h"

#include <cmath>
#include <unordered_set>

namespace core::json {

Result<> checkDepth(std::string_view text) {
  int depth = 0;
  bool inString = false, escaped = false;
  std::size_t line = 1, lineStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxDepth)
          return fail(ErrorKind::BadInput, fmt::format("nesting deeper than {} levels at line {}, column {}", kMaxDepth,
                                                       line, i - lineStart + 1));
        break;
      case ']':
      case '}':
        // Unbalanced text is the parser's to report.
        if (depth > 0) --depth;
        break;
      case '\n':
        ++line;
        lineStart = i + 1;
        break;
      default:
        break;
    }
  }
  return {};
}

namespace {

struct DuplicateKey {
  std::string key;
};

std::string pointerStep(const std::string& path, std::string_view key) {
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

std::string pointerStep(const std::string& path, std::size_t index) { return fmt::format("{}/{}", path, index); }

// Parses `text`, refusing a repeated key or, when `noted` is given, writing it down there with the
// JSON pointer of its object.
Result<Json> parseWatchingKeys(std::string_view text, std::set<std::pair<std::string, std::string>>* noted) {
  if (auto shallow = checkDepth(text); !shallow) return fail(shallow.error());
  struct Frame {
    bool array = false;
    std::size_t next = 0;  // index of the next element of an array
    std::string key;       // the key whose value comes next in an object
    std::string path;      // kept only when noting
    std::unordered_set<std::string> seen;
  };
  std::vector<Frame> frames;
  // The pointer of the value that starts now, counted in its parent.
  auto startValue = [&frames, noted]() -> std::string {
    if (frames.empty() || !noted) return "";
    auto& parent = frames.back();
    return parent.array ? pointerStep(parent.path, parent.next) : pointerStep(parent.path, parent.key);
  };
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        Frame f;
        f.array = event == Json::parse_event_t::array_start;
        f.path = startValue();
        if (!frames.empty() && frames.back().array) frames.back().next++;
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
          if (!top.seen.insert(top.key).second) {
            if (!noted) throw DuplicateKey{top.key};
            noted->emplace(top.path, top.key);
          }
        }
        break;
      case Json::parse_event_t::value:
        if (!frames.empty() && frames.back().array) frames.back().next++;
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), watch);
  } catch (const DuplicateKey& d) {
    return fail(fmt::format("duplicate field `{}`", d.key));
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<Json> parse(std::string_view text) {
  if (auto shallow = checkDepth(text); !shallow) return fail(shallow.error());
  // A key given twice collapses into one member as the text is read, so an object that ends with
  // fewer members than keys read had one twice. Counting is cheap; only such a text is read again,
  // by the watcher that names the key.
  std::vector<std::size_t> keys;  // keys read so far in each open object or array
  bool repeated = false;
  Json::parser_callback_t count = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        keys.push_back(0);
        break;
      case Json::parse_event_t::key:
        if (!keys.empty()) ++keys.back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) {
          repeated = repeated || (parsed.is_object() && parsed.size() != keys.back());
          keys.pop_back();
        }
        break;
      case Json::parse_event_t::array_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::value:
        break;
    }
    return true;
  };
  Json root;
  try {
    root = Json::parse(text.begin(), text.end(), count);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (repeated) return parseWatchingKeys(text, nullptr);
  return root;
}

Result<Document> parse(std::string_view text, RepeatedKeys repeated) {
  Document doc;
  auto root = parseWatchingKeys(text, repeated == RepeatedKeys::Listed ? &doc.repeated : nullptr);
  if (!root) return fail(root.error());
  doc.root = std::move(*root);
  return doc;
}

ReadContext ReadContext::child(std::string_view key) const {
  return ReadContext{policy, repeated, tracksPaths() ? pointerStep(path, key) : std::string(), ownPolicies};
}

ReadContext ReadContext::child(std::size_t index) const {
  return ReadContext{policy, repeated, tracksPaths() ? pointerStep(path, index) : std::string(), ownPolicies};
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dumpPretty(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      std::string s = v.dump();
      if (std::isfinite(d) && s.find_first_of(".eE") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case Json::value_t::string:
      return fmt::format("string {}", v.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace core::json
