#include <gtest/gtest.h>

#include "core/json.h"

namespace {

struct Inner {
  std::string name;
};
struct Outer {
  std::uint16_t port = 4455;
  std::optional<std::string> password;
  std::vector<Inner> items;
  bool flag = true;
  std::optional<std::string> note;
};

}  // namespace

template <>
struct core::json::Record<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = std::make_tuple(field("name", &Inner::name));
};
template <>
struct core::json::Record<Outer> {
  static constexpr std::string_view name = "Outer";
  static constexpr auto fields =
      std::make_tuple(field("port", &Outer::port), field("password", &Outer::password), field("items", &Outer::items),
                      withDefault("flag", &Outer::flag), omitIfNone("note", &Outer::note));
};

namespace {

enum class Light { Red, Green };

}  // namespace

template <>
struct core::json::Variants<Light> {
  static constexpr std::array<std::string_view, 2> names = {"red", "green"};
};

namespace {

using core::json::readText;

TEST(StrictJson, ReadsRecordsOrGivesTheReason) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
  };
  const Case cases[] = {
      {R"({"port":1,"items":[]})", nullptr},
      {R"({"port":65535,"password":null,"items":[{"name":"a","x":1}],"unknown":[1]})", nullptr},
      {R"({"items":[]})", "missing field `port`"},
      {R"({"port":1})", "missing field `items`"},
      {R"({"port":1,"items":[],"port":2})", "duplicate field `port`"},
      {R"({"port":1,"items":[{"name":"a","name":"b"}]})", "duplicate field `name`"},
      {R"({"port":65536,"items":[]})", "invalid value: integer `65536`, expected u16"},
      {R"({"port":-1,"items":[]})", "invalid value: integer `-1`, expected u16"},
      {R"({"port":1.5,"items":[]})", "invalid type: floating point `1.5`, expected u16"},
      {R"({"port":2.0,"items":[]})", "invalid type: floating point `2.0`, expected u16"},
      {R"({"port":null,"items":[]})", "invalid type: null, expected u16"},
      {R"({"port":"1","items":[]})", "invalid type: string \"1\", expected u16"},
      {R"({"port":1,"items":{}})", "invalid type: map, expected a sequence"},
      {R"({"port":1,"items":[{"name":true}]})", "invalid type: boolean `true`, expected a string"},
      {R"({"port":1,"items":[],"flag":null})", "invalid type: null, expected a boolean"},
      {R"([1])", "invalid type: sequence, expected struct Outer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = readText<Outer>(c.text);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text, c.error);
    } else {
      EXPECT_TRUE(r.has_value()) << r.error().text;
    }
  }
}

TEST(StrictJson, DefaultsAndWritingKeepDeclaredOrder) {
  auto r = readText<Outer>(R"({"items":[{"name":"x"}],"port":7})");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->flag);
  EXPECT_FALSE(r->password.has_value());
  EXPECT_EQ(core::json::dump(core::json::write(*r)),
            R"({"port":7,"password":null,"items":[{"name":"x"}],"flag":true})");
  r->note = "n";
  EXPECT_EQ(core::json::dump(core::json::write(*r)),
            R"({"port":7,"password":null,"items":[{"name":"x"}],"flag":true,"note":"n"})");
}

TEST(StrictJson, IntegerWidthsAtTheirEdges) {
  EXPECT_EQ(*readText<std::int8_t>("-128"), -128);
  EXPECT_FALSE(readText<std::int8_t>("128"));
  EXPECT_EQ(*readText<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(readText<std::int64_t>("9223372036854775808").error().text,
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(*readText<double>("3"), 3.0);
  EXPECT_EQ((readText<std::array<int, 2>>("[1]").error().text), "invalid length 1, expected an array of length 2");
  EXPECT_FALSE(readText<std::string>("{").has_value());
}

TEST(StrictJson, EnumerationsReadFromTheirNameOrAMapOfItToNull) {
  struct Case {
    const char* text;
    std::optional<Light> read;
    const char* error;
  };
  const Case cases[] = {
      {R"("green")", Light::Green, nullptr},
      {R"({"red": null})", Light::Red, nullptr},
      {R"("Red")", std::nullopt, "unknown variant `Red`, expected one of `red`, `green`"},
      {R"({"blue": null})", std::nullopt, "unknown variant `blue`, expected one of `red`, `green`"},
      {"1", std::nullopt, "invalid type: integer `1`, expected string or map"},
      {"null", std::nullopt, "invalid type: null, expected string or map"},
      {"{}", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"red": null, "green": null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"red": 1})", std::nullopt, "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = readText<Light>(c.text);
    if (c.read) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(*r, *c.read);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.error);
    }
  }
  EXPECT_EQ(core::json::dump(core::json::write(Light::Green)), R"("green")");
}

TEST(StrictJson, AFilesReasonSaysWhereReadingStopped) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"{}", "missing field `port` at line 1 column 2"},
      {"{\n  \"port\": 1,\n  \"items\": [\n    {\"name\": \"a\"},\n    {\"name\": true}\n  ]\n}",
       "invalid type: boolean `true`, expected a string at line 5 column 17"},
      {"{\"port\": 70000, \"items\": []}", "invalid value: integer `70000`, expected u16 at line 1 column 14"},
      // A key given twice is refused where its record reads it, and where none does.
      {"{\"port\": 1, \"items\": [{\"name\": \"a\",\n \"name\": \"b\"}]}",
       "duplicate field `name` at line 2 column 13"},
      {"{\"port\": 1, \"items\": [], \"x\": 1, \"x\": 2}", "duplicate field `x` at line 1 column 40"},
      // Escapes in keys and strings, and brackets inside strings, do not lead the walk astray.
      {R"({"po\u0072t": 1, "note": "]}", "items": [{"n\"": "{", "name": 2}]})",
       "invalid type: integer `2`, expected a string at line 1 column 63"},
      {"\xEF\xBB\xBF{\"port\": 1, \"items\": []}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = core::json::readFile<Outer>(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
  }
  EXPECT_TRUE(core::json::readFile<Outer>("\n {\"port\": 1, \"items\": []} \n"));
  // Syntax errors keep the parser's words, which say the place too.
  auto broken = core::json::readFile<Outer>("{\"port\": 1,\n");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text.find("line 2"), std::string::npos) << broken.error().text;
}

}  // namespace

namespace {

// One object of `count` keys "k0", "k1"... with numbers, strings and nested values in turn.
std::string manyKeys(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    const char* values[] = {"{}", "\"v\"", "[1,{\"x\":null}]", "-7", "2.5"};
    text += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i % 6 == 5 ? std::to_string(i) : values[i % 6]);
  }
  return text + "}";
}

// Equal as documents, and of the same JSON types all the way down: nlohmann's == takes 1, 1u and
// 1.0 for the same value.
bool sameTree(const core::json::Json& a, const core::json::Json& b) {
  if (a.type() != b.type() || a != b) return false;
  if (a.is_object()) {
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !sameTree(*x, *y)) return false;
  } else if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!sameTree(a[i], b[i])) return false;
  }
  return true;
}

// The parser builds the same document as nlohmann's own, member order and number types included,
// and refuses what nlohmann refuses with nlohmann's words.
TEST(StrictJson, ParsesAsNlohmannDoes) {
  const std::string deepest = std::string(128, '[') + std::string(128, ']');
  const std::string same[] = {
      R"({"op":7,"d":{"requestId":"a","requestStatus":{"result":true,"code":100},"responseData":{"x":[1,2.5,-3]}}})",
      R"([[],{},[{}],{"a":[[[]]]},null,true,false,"\u00e9\n"])",
      R"({"z":1,"a":{"m":null,"b":[18446744073709551615,-9223372036854775808,1e300]}})",
      "  42  ",
      R"("text")",
      "[{\"a\":1},{\"a\":2}]",
      // Numbers at the edges of their types, and those that leave them for a float or run below
      // the smallest normal one.
      R"([0,-0,-0.0,0.5e-3,1E+2,1e-2,9223372036854775807,-9223372036854775808,18446744073709551615])",
      R"([-9223372036854775809,18446744073709551616,5e-324,1e-400])",
      // Escapes, a NUL, UTF-8 of every length, and a surrogate pair.
      R"(["\"\\\/\b\f\n\r\t","\u0000\u007f\u0080\u07FF\u0800\uffff","é€😀 Szene"])",
      R"(["\ud83d\ude00"])",
      " \t\r\n{ \"a\" : [ 1 , { } ] } \n",
      deepest,
      // A byte-order mark, which the parser skips (a data file's reader refuses it itself).
      "\xEF\xBB\xBF[1]",
      // A minus zero is a signed integer; a string that merely holds one changes nothing.
      "-0",
      R"({"a":-0,"b":[0, -0 ],"c":"x-0","d":"-0"})",
      R"(["2026-01-16",0,-0.0,2.2250738585072011e-308,4.9e-324,-1e-400,1.7976931348623157e308])",
      // Objects past the size where keys are found by an index, alone and inside others.
      manyKeys(1000),
      "[" + manyKeys(40) + "," + manyKeys(17) + "," + manyKeys(16) + "]",
  };
  for (const auto& text : same) {
    auto parsed = core::json::parse(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().text;
    const auto expected = core::json::Json::parse(text);
    EXPECT_TRUE(sameTree(*parsed, expected)) << text;
    EXPECT_EQ(core::json::dump(*parsed), core::json::dump(expected)) << text;
  }
  const std::string refused[] = {
      "",
      "{",
      R"({"a":})",
      "[1,]",
      "1 2",
      R"({"a":1}x)",
      "1e999",
      R"("\ud800")",
      "01",
      "-",
      "1.",
      ".5",
      "+1",
      "1e",
      R"("\x")",
      R"("\u12")",
      "tru",
      "nul",
      "[1 2]",
      R"({"a" 1})",
      R"({a:1})",
      "\"tab\there\"",
      "\"\xC3\x28\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xC0\xAF\"",
      "\"open",
      // A key given twice, with a syntax error later: the syntax error is named.
      R"({"a":1,"a":2,})",
  };
  for (const auto& text : refused) {
    auto parsed = core::json::parse(text);
    ASSERT_FALSE(parsed) << text;
    std::string expected;
    try {
      auto accepted = core::json::Json::parse(text);
      ADD_FAILURE() << text << " parsed: " << accepted;
    } catch (const nlohmann::json::exception& e) {
      expected = e.what();
    }
    EXPECT_EQ(parsed.error().text, expected) << text;
  }
  auto twice = core::json::parse(R"({"a":{"b":1,"b":2}})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text, "duplicate field `b`");
}

// The strict parse's outcome and the one that lists repeated keys, as a document or an error.
std::vector<core::Result<core::json::Json>> bothParses(std::string_view text) {
  auto listed = core::json::parse(text, core::json::RepeatedKeys::Listed);
  std::vector<core::Result<core::json::Json>> out{core::json::parse(text)};
  if (listed) out.emplace_back(std::move(listed->root));
  else out.emplace_back(std::unexpected(listed.error()));
  return out;
}

// Text after a NUL byte is refused, where nlohmann's parser would take the NUL for the end of the
// text; a NUL inside a string stays nlohmann's to refuse.
TEST(StrictJson, RefusesTextAfterANulByte) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {std::string("[1]\0x", 5), "line 1, column 4"},
      {std::string("123\0", 4), "line 1, column 4"},
      {std::string("[1]\0 x", 6), "line 1, column 4"},
      {std::string("{\"a\":\n [1]} \0", 13), "line 2, column 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const auto& parsed : bothParses(c.text)) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().text, fmt::format("[json.exception.parse_error.101] parse error at {}: syntax error "
                                                 "while parsing value - invalid literal; last read: '<U+0000>'; "
                                                 "expected end of input",
                                                 c.error));
    }
  }
  auto inString = core::json::parse(std::string("[\"a\0\"]", 6));
  ASSERT_FALSE(inString);
  EXPECT_NE(inString.error().text.find("must be escaped"), std::string::npos) << inString.error().text;
}

// A key given twice: refused by the strict parse with the first one in the text, or noted with its
// object's JSON pointer, the later value kept in the earlier one's place, as nlohmann's parse
// keeps it; in objects small and large alike.
TEST(StrictJson, RepeatedKeysAreRefusedOrNotedInObjectsOfAnySize) {
  struct Case {
    std::string text;
    std::string refused;  // the strict parse's error
    std::set<std::pair<std::string, std::string>> noted;
  };
  auto large = manyKeys(40);
  large.insert(large.size() - 1, R"(,"k5":"again","k39":true)");
  const Case cases[] = {
      {large, "duplicate field `k5`", {{"", "k5"}, {"", "k39"}}},
      {R"({"list":[{"x":1},{"y":1,"y":2}],"a/b~":{"z":1,"z":2},"y":0})",
       "duplicate field `y`",
       {{"/list/1", "y"}, {"/a~1b~0", "z"}}},
      {"[" + manyKeys(3) + "," + large + "]", "duplicate field `k5`", {{"/1", "k5"}, {"/1", "k39"}}},
      // Keys are compared as they read, escapes undone.
      {R"({"a":1,"\u0061":2})", "duplicate field `a`", {{"", "a"}}},
      {R"({"a":1})", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto strict = core::json::parse(c.text);
    if (c.refused.empty()) {
      EXPECT_TRUE(strict);
    } else {
      ASSERT_FALSE(strict);
      EXPECT_EQ(strict.error().text, c.refused);
    }
    auto listed = core::json::parse(c.text, core::json::RepeatedKeys::Listed);
    ASSERT_TRUE(listed) << listed.error().text;
    EXPECT_EQ(listed->repeated, c.noted);
    EXPECT_TRUE(sameTree(listed->root, core::json::Json::parse(c.text)));
  }
  // The nesting limit is named before a repeated key.
  const auto deep = R"({"a":1,"a":2,"b":)" + std::string(200, '[') + std::string(200, ']') + "}";
  for (const auto& parsed : bothParses(deep)) {
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, "nesting deeper than 128 levels at line 1, column 145");
  }
}

}  // namespace
