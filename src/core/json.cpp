#include "core/json.h"

#include <cmath>
#include <unordered_set>

namespace core::json {
namespace {

struct DuplicateKey {
  std::string key;
};

}  // namespace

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

Result<Json> parse(std::string_view text) {
  if (auto shallow = checkDepth(text); !shallow) return fail(shallow.error());
  // One set of seen keys per open object; arrays open no set.
  std::vector<std::unordered_set<std::string>> seen;
  Json::parser_callback_t check = [&seen](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key: {
        auto key = parsed.get<std::string>();
        if (!seen.empty() && !seen.back().insert(key).second) throw DuplicateKey{std::move(key)};
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), check);
  } catch (const DuplicateKey& d) {
    return fail(fmt::format("duplicate field `{}`", d.key));
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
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
