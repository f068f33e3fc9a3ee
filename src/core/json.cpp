#include "core/json.h"

#include <algorithm>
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
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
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

namespace {

// Builds the document straight from the parser's events, noting a key that an object already
// holds: no callback object per event and no second pass over the tree. Pointers on the stack stay
// valid, as only the innermost open container grows.
class Builder {
 public:
  Json root;
  bool repeated = false;
  std::string error;

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
  bool string(Json::string_t& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    open_.push_back(place(Json::object()));
    return true;
  }
  bool key(Json::string_t& k) {
    auto& members = open_.back()->get_ref<Json::object_t&>();
    auto [it, fresh] = members.emplace(std::move(k), Json());
    repeated = repeated || !fresh;
    slot_ = &it->second;
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(place(Json::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    error = e.what();
    return false;
  }

 private:
  template <class V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }
  // Where the value that starts now goes: the root, the next element of an array, or the member
  // whose key came last.
  template <class V>
  Json* place(V&& v) {
    if (open_.empty()) {
      root = Json(std::forward<V>(v));
      return &root;
    }
    Json& top = *open_.back();
    if (top.is_array()) {
      auto& elements = top.get_ref<Json::array_t&>();
      elements.emplace_back(std::forward<V>(v));
      return &elements.back();
    }
    *slot_ = Json(std::forward<V>(v));
    return slot_;
  }

  std::vector<Json*> open_;
  Json* slot_ = nullptr;
};

}  // namespace

Result<Json> parse(std::string_view text) {
  if (auto shallow = checkDepth(text); !shallow) return fail(shallow.error());
  Builder builder;
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return fail(std::move(builder.error));
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  // A key given twice: only such a text is read again, by the watcher that names the key.
  if (builder.repeated) return parseWatchingKeys(text, nullptr);
  return std::move(builder.root);
}

Result<Document> parse(std::string_view text, RepeatedKeys repeated) {
  Document doc;
  auto root = parseWatchingKeys(text, repeated == RepeatedKeys::Listed ? &doc.repeated : nullptr);
  if (!root) return fail(root.error());
  doc.root = std::move(*root);
  return doc;
}

const std::pair<std::string, std::string>* repeatedWithin(const std::set<std::pair<std::string, std::string>>& repeated,
                                                          std::string_view pointer, bool only) {
  // The set is in pointer order: the object itself, then everything that starts with its pointer.
  for (auto it = repeated.lower_bound({std::string(pointer), std::string()});
       it != repeated.end() && std::string_view(it->first).starts_with(pointer); ++it) {
    const std::string_view object = it->first;
    if (object == pointer || (!only && object[pointer.size()] == '/')) return &*it;
  }
  return nullptr;
}

ReadContext ReadContext::child(std::string_view key) const {
  return ReadContext{policy, repeated, tracksPaths() ? pointerStep(path, key) : std::string(), ownPolicies, failedAt};
}

ReadContext ReadContext::child(std::size_t index) const {
  return ReadContext{policy, repeated, tracksPaths() ? pointerStep(path, index) : std::string(), ownPolicies, failedAt};
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::string dumpPretty(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string unknownVariant(std::string_view found, std::span<const std::string_view> names) {
  std::string list;
  for (auto name : names) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", name);
  return fmt::format("unknown variant `{}`, expected one of {}", found, list);
}

namespace {

// Walking text that is known to parse, by byte offsets.
struct Walk {
  std::string_view text;
  std::size_t at = 0;

  void blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  }
  // From the opening quote to just past the closing one; the string's value.
  std::string string() {
    const std::size_t start = at++;
    bool escapes = false;
    while (at < text.size() && text[at] != '"') {
      if (text[at] == '\\') {
        escapes = true;
        ++at;
      }
      ++at;
    }
    ++at;
    const auto token = text.substr(start, at - start);
    if (!escapes) return std::string(token.substr(1, token.size() - 2));
    return Json::parse(token).get<std::string>();
  }
  // Past the value that starts here.
  void value() {
    if (at >= text.size()) return;
    const char c = text[at];
    if (c == '"') {
      string();
    } else if (c == '{' || c == '[') {
      int depth = 0;
      do {
        const char d = text[at];
        if (d == '"') {
          string();
          continue;
        }
        if (d == '{' || d == '[') ++depth;
        else if (d == '}' || d == ']') --depth;
        ++at;
      } while (depth > 0 && at < text.size());
    } else {
      while (at < text.size() && std::string_view(",]} \t\n\r").find(text[at]) == std::string_view::npos) ++at;
    }
  }
  // From the value that starts here to the start of its member or element `step`; false when it
  // has none. A key given twice leads to its last value, the one a parse keeps.
  bool enter(std::string_view step) {
    const char open = text[at];
    if (open != '{' && open != '[') return false;
    const bool object = open == '{';
    std::size_t index = 0, found = std::string_view::npos;
    ++at;
    for (blanks(); at < text.size() && text[at] != '}' && text[at] != ']'; blanks()) {
      bool match = false;
      if (object) {
        match = string() == step;
        blanks();
        ++at;  // the colon
        blanks();
      } else {
        match = std::to_string(index++) == step;
      }
      if (match) found = at;
      value();
      blanks();
      if (at < text.size() && text[at] == ',') ++at;
    }
    if (found == std::string_view::npos) return false;
    at = found;
    return true;
  }
};

// The steps of a JSON pointer, with "~1" and "~0" undone.
std::vector<std::string> pointerSteps(std::string_view pointer) {
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < pointer.size(); ++i) {
    if (pointer[i] == '/') {
      steps.emplace_back();
    } else if (pointer[i] == '~' && i + 1 < pointer.size()) {
      steps.back() += pointer[++i] == '1' ? '/' : '~';
    } else {
      steps.back() += pointer[i];
    }
  }
  return steps;
}

}  // namespace

std::string atPlace(std::string_view text, std::string_view pointer, std::string_view reason) {
  Walk walk{text};
  walk.blanks();
  for (const auto& step : pointerSteps(pointer)) {
    if (!walk.enter(step)) break;
    walk.blanks();
  }
  walk.value();
  const std::size_t last = walk.at > 0 ? std::min(walk.at, text.size()) - 1 : 0;
  const auto before = text.substr(0, last);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto lineStart = before.rfind('\n');
  const auto column = lineStart == std::string_view::npos ? last + 1 : last - lineStart;
  return fmt::format("{} at line {} column {}", reason, line, column);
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
