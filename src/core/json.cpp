#include "core/json.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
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

// Objects up to this many members find a key by comparing it with each; larger ones keep a hash
// index, so that one object of n keys reads in time linear in n. Most objects of peers' answers
// and data files are small records, for which the scan is the quicker.
constexpr std::size_t kScannedMembers = 16;

// ---- the quick path: simdjson's validating parser, its tape turned into the document ----------

// A thread's parser keeps its buffers (some 14 bytes per byte of text) for the next text of this
// size or less, the common case of peers' answers on the main thread; a longer text gets a parser
// of its own, whose buffers go with it.
constexpr std::size_t kKeptParserCapacity = 256 * 1024;

// Turns a parsed tape into the document exactly as the general parser would build it: the same
// member order, a non-negative integer unsigned and a negative one signed, a fraction or exponent
// a float. It gives up, leaving the text to the general parser, on what that parser must say or
// read itself: a key given twice and nesting deeper than kMaxDepth (both named there).
class TapeReader {
 public:
  bool value(simdjson::dom::element e, Json& out, int depth) {
    using Type = simdjson::dom::element_type;
    switch (e.type()) {
      case Type::OBJECT:
        return depth < kMaxDepth && object(e.get_object().value_unsafe(), out, depth + 1);
      case Type::ARRAY: {
        if (depth >= kMaxDepth) return false;
        const simdjson::dom::array items = e.get_array().value_unsafe();
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        elements.reserve(items.size());
        for (simdjson::dom::element item : items) {
          elements.emplace_back();
          if (!value(item, elements.back(), depth + 1)) return false;
        }
        return true;
      }
      case Type::INT64: {
        const std::int64_t v = e.get_int64().value_unsafe();
        // The tape reads "-0" as the integer 0; the general parser makes it a signed integer.
        zero_ = zero_ || v == 0;
        if (v >= 0) out = static_cast<Json::number_unsigned_t>(v);
        else out = static_cast<Json::number_integer_t>(v);
        return true;
      }
      case Type::UINT64:
        out = static_cast<Json::number_unsigned_t>(e.get_uint64().value_unsafe());
        return true;
      case Type::DOUBLE:
        out = static_cast<Json::number_float_t>(e.get_double().value_unsafe());
        return true;
      case Type::STRING:
        out = Json::string_t(e.get_string().value_unsafe());
        return true;
      case Type::BOOL:
        out = e.get_bool().value_unsafe();
        return true;
      case Type::NULL_VALUE:
        out = nullptr;
        return true;
    }
    return false;
  }

  // Whether the document read held an integer 0, which might have been written "-0".
  bool sawZero() const { return zero_; }

 private:
  bool object(simdjson::dom::object members, Json& out, int depth) {
    out = Json::object();
    auto& built = out.get_ref<Json::object_t&>();
    const std::size_t count = members.size();
    // Reserved whole, the members never move while they are read.
    built.reserve(count);
    std::unordered_set<std::string_view> keys;
    if (count > kScannedMembers) keys.reserve(count);
    for (auto [key, member] : members) {
      if (count > kScannedMembers) {
        if (!keys.insert(key).second) return false;
      } else {
        for (const auto& known : built)
          if (known.first == key) return false;
      }
      built.Json::object_t::Container::emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                                    std::forward_as_tuple());
      if (!value(member, built.back().second, depth)) return false;
    }
    return true;
  }

  bool zero_ = false;
};

// A "-0" outside a string, or something that looks like one inside a string.
bool mayHoldMinusZero(std::string_view text) {
  for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    if (at + 2 == text.size()) return true;
    const char next = text[at + 2];
    if (next == ',' || next == ']' || next == '}' || next == ' ' || next == '\t' || next == '\n' || next == '\r')
      return true;
  }
  return false;
}

bool quickRead(std::string_view text, Json& out) {
  auto readWith = [&](simdjson::dom::parser& parser) {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return false;
    TapeReader reader;
    if (!reader.value(root, out, 0)) return false;
    return !reader.sawZero() || !mayHoldMinusZero(text);
  };
  if (text.size() <= kKeptParserCapacity) {
    thread_local simdjson::dom::parser kept;
    return readWith(kept);
  }
  simdjson::dom::parser own;
  return readWith(own);
}

// ---- the general path: nlohmann's parser, for the texts the quick path leaves ----------------

// Builds the document from nlohmann's parser's events, which also gives that parser's own words
// for every syntax error. A key an object already holds is noted with the object's JSON pointer,
// and its later value replaces the earlier one in the earlier one's place, as nlohmann's own parse
// would. Members are gathered apart and moved into their object when it closes, so a growing object
// never copies what it holds.
class Builder {
 public:
  Json root;
  std::string error;
  // The first key repeated, and every (object's pointer, key) when `noting`.
  std::optional<std::string> firstRepeated;
  std::set<std::pair<std::string, std::string>> repeated;

  explicit Builder(bool noting) : noting_(noting) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool key(Json::string_t& k) {
    auto& top = open_.back();
    if (auto known = top.find(k)) {
      if (!firstRepeated) firstRepeated = k;
      if (noting_) repeated.emplace(pointer(), k);
      top.slot = *known;
      return true;
    }
    top.members.emplace_back(std::move(k), Json());
    top.slot = top.members.size() - 1;
    if (!top.index.empty() || top.members.size() > kScannedMembers) top.indexLast();
    return true;
  }
  bool end_object() {
    auto& top = open_.back();
    Json done = Json::object();
    auto& members = done.get_ref<Json::object_t&>();
    members.reserve(top.members.size());
    for (auto& [k, v] : top.members) members.Json::object_t::Container::emplace_back(std::move(k), std::move(v));
    return close(std::move(done));
  }
  bool end_array() { return close(Json(std::move(open_.back().elements))); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    error = e.what();
    return false;
  }

 private:
  struct Frame {
    bool array = false;
    std::size_t place = 0;  // where it sits in the container around it
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> elements;
    std::size_t slot = 0;  // the member whose key came last
    std::unordered_map<std::string_view, std::size_t> index;
    const void* indexed = nullptr;  // the members' storage when the index was made

    std::optional<std::size_t> find(const std::string& k) const {
      if (!index.empty()) {
        if (auto it = index.find(k); it != index.end()) return it->second;
        return std::nullopt;
      }
      for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].first == k) return i;
      return std::nullopt;
    }
    // The keys' texts move with their vector, so the index is made again when the vector grows.
    void indexLast() {
      if (members.data() != indexed) {
        index.clear();
        index.reserve(members.capacity());
        for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
        indexed = members.data();
      } else {
        index.emplace(members.back().first, members.size() - 1);
      }
    }
  };

  bool open(bool array) {
    Frame f;
    f.array = array;
    if (!open_.empty()) f.place = open_.back().array ? open_.back().elements.size() : open_.back().slot;
    if (!open_.empty() && open_.back().array) open_.back().elements.emplace_back();
    open_.push_back(std::move(f));
    return true;
  }
  bool close(Json done) {
    open_.pop_back();
    return put(std::move(done), false);
  }
  // Where a value goes: the root, the next element of an array, or the member whose key came last.
  bool put(Json v, bool fresh = true) {
    if (open_.empty()) {
      root = std::move(v);
      return true;
    }
    auto& top = open_.back();
    if (!top.array) top.members[top.slot].second = std::move(v);
    else if (fresh) top.elements.push_back(std::move(v));
    else top.elements.back() = std::move(v);
    return true;
  }
  // The JSON pointer of the innermost open object.
  std::string pointer() const {
    std::string out;
    for (std::size_t i = 1; i < open_.size(); ++i) {
      const auto& parent = open_[i - 1];
      out = parent.array ? pointerStep(out, open_[i].place) : pointerStep(out, parent.members[open_[i].place].first);
    }
    return out;
  }

  bool noting_;
  std::vector<Frame> open_;
};

// nlohmann's parser takes a NUL byte for the end of the text; here it is text that follows the
// value, refused in that parser's words.
std::optional<std::string> textAfterNul(std::string_view text) {
  const auto at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  const auto before = text.substr(0, at);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto lineStart = before.rfind('\n');
  const auto column = lineStart == std::string_view::npos ? at + 1 : at - lineStart;
  return fmt::format(
      "[json.exception.parse_error.101] parse error at line {}, column {}: syntax error while parsing value - "
      "invalid literal; last read: '<U+0000>'; expected end of input",
      line, column);
}

// Reads the text through nlohmann's parser, refusing a repeated key unless `noted` is given, in
// which case every repeated key is written down there.
Result<Json> parseGenerally(std::string_view text, std::set<std::pair<std::string, std::string>>* noted) {
  if (auto shallow = checkDepth(text); !shallow) return fail(shallow.error());
  Builder builder(noted != nullptr);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return fail(std::move(builder.error));
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (auto after = textAfterNul(text)) return fail(std::move(*after));
  if (builder.firstRepeated) {
    if (!noted) return fail(fmt::format("duplicate field `{}`", *builder.firstRepeated));
    *noted = std::move(builder.repeated);
  }
  return std::move(builder.root);
}

}  // namespace

Result<Json> parse(std::string_view text) {
  if (Json quick; quickRead(text, quick)) return quick;
  return parseGenerally(text, nullptr);
}

Result<Document> parse(std::string_view text, RepeatedKeys repeated) {
  Document doc;
  if (quickRead(text, doc.root)) return doc;
  auto root = parseGenerally(text, repeated == RepeatedKeys::Listed ? &doc.repeated : nullptr);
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
