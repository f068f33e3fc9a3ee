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

// Reads well-formed text straight into the document, the common case of every peer's answers,
// without the general parser's per-character token bookkeeping. It reads only what it can read
// exactly as the general parser would, to the same values, types and member order; on anything
// else (an error, a repeated key, deep nesting, a byte-order mark, a surrogate escape, a number
// outside its type) it gives up, and the general parser reads the text from the start, so its
// result and its error texts stand as they are.
class QuickReader {
 public:
  explicit QuickReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool read(Json& out) {
    blanks();
    if (!value(out, 0)) return false;
    blanks();
    return at_ == end_;
  }

 private:
  void blanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool value(Json& out, int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    ++at_;
    blanks();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      return true;
    }
    while (true) {
      if (at_ == end_ || *at_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      blanks();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      blanks();
      auto [it, fresh] = members.emplace(std::move(key), Json());
      if (!fresh || !value(it->second, depth)) return false;
      blanks();
      if (at_ == end_) return false;
      if (*at_ == '}') {
        ++at_;
        return true;
      }
      if (*at_ != ',') return false;
      ++at_;
      blanks();
    }
  }

  bool array(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    ++at_;
    blanks();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      return true;
    }
    while (true) {
      elements.emplace_back();
      if (!value(elements.back(), depth)) return false;
      blanks();
      if (at_ == end_) return false;
      if (*at_ == ']') {
        ++at_;
        return true;
      }
      if (*at_ != ',') return false;
      ++at_;
      blanks();
    }
  }

  static bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
  }

  // One UTF-8 sequence that starts at `at_` with a byte of 0x80 or more, checked by the ranges of
  // RFC 3629 as the general parser checks it, and copied.
  bool multibyte(std::string& out) {
    const auto* u = reinterpret_cast<const unsigned char*>(at_);
    const auto left = end_ - at_;
    const unsigned char lead = u[0];
    std::ptrdiff_t length = 0;
    bool ok = false;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      ok = left >= 2 && continuation(u[1]);
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
      ok = left >= 3 && continuation(u[1], low, high) && continuation(u[2]);
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
      ok = left >= 4 && continuation(u[1], low, high) && continuation(u[2]) && continuation(u[3]);
    }
    if (!ok) return false;
    out.append(at_, static_cast<std::size_t>(length));
    at_ += length;
    return true;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // From the opening quote to past the closing one.
  bool string(std::string& out) {
    ++at_;
    while (true) {
      const char* run = at_;
      while (at_ != end_) {
        const auto c = static_cast<unsigned char>(*at_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++at_;
      }
      out.append(run, static_cast<std::size_t>(at_ - run));
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!multibyte(out)) return false;
        continue;
      }
      if (++at_ == end_) return false;
      switch (*at_++) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (end_ - at_ < 4) return false;
          int code = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(at_[i]);
            if (digit < 0) return false;
            code = code * 16 + digit;
          }
          at_ += 4;
          // Surrogate pairs, and the errors of halves without their partner, are the general
          // parser's to read.
          if (code >= 0xD800 && code <= 0xDFFF) return false;
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          return false;
      }
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // The number grammar of RFC 8259; a number without fraction or exponent is an unsigned
  // integer, or a signed one with its minus, as the general parser makes it. One that does not
  // fit its type is left to that parser.
  bool number(Json& out) {
    const char* start = at_;
    bool negative = false, integral = true;
    if (*at_ == '-') {
      negative = true;
      ++at_;
    }
    if (at_ == end_ || !digit(*at_)) return false;
    if (*at_ == '0') ++at_;
    else
      while (at_ != end_ && digit(*at_)) ++at_;
    if (at_ != end_ && *at_ == '.') {
      integral = false;
      ++at_;
      if (at_ == end_ || !digit(*at_)) return false;
      while (at_ != end_ && digit(*at_)) ++at_;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      integral = false;
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || !digit(*at_)) return false;
      while (at_ != end_ && digit(*at_)) ++at_;
    }
    if (integral && negative) {
      std::int64_t v = 0;
      if (auto [ptr, ec] = std::from_chars(start, at_, v); ec != std::errc() || ptr != at_) return false;
      out = static_cast<Json::number_integer_t>(v);
      return true;
    }
    if (integral) {
      std::uint64_t v = 0;
      if (auto [ptr, ec] = std::from_chars(start, at_, v); ec != std::errc() || ptr != at_) return false;
      out = static_cast<Json::number_unsigned_t>(v);
      return true;
    }
    double v = 0;
    if (auto [ptr, ec] = std::from_chars(start, at_, v); ec != std::errc() || ptr != at_ || !std::isfinite(v))
      return false;
    // An underflow the general parser would read to zero or a subnormal is its own to read.
    if (v == 0.0 || std::fpclassify(v) == FP_SUBNORMAL) {
      for (const char* c = start; c != at_ && *c != 'e' && *c != 'E'; ++c)
        if (*c >= '1' && *c <= '9') return false;
    }
    out = static_cast<Json::number_float_t>(v);
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

Result<Json> parse(std::string_view text) {
  if (Json quick; QuickReader(text).read(quick)) return quick;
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
