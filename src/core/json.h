#pragma once
// Strict JSON reading and writing for records and command arguments.
//
// A number outside its declared width, a fraction for an integer, a null for a required member,
// a missing member and a duplicate key are errors, with these reasons: "missing field `{}`",
// "duplicate field `{}`", "invalid type: {found}, expected {expected}",
// "invalid value: {found}, expected {expected}", "invalid length {}, expected {}".
//
// A record declares its members once, in a specialisation of Record<T>:
//
//   template <> struct core::json::Record<Foo> {
//     static constexpr std::string_view name = "Foo";
//     static constexpr auto fields = std::make_tuple(
//         field("id", &Foo::id),               // required (an std::optional member may be missing)
//         withDefault("count", &Foo::count),    // missing: the member keeps Foo{}'s value
//         omitIfNone("note", &Foo::note));      // written only when it holds a value
//     static constexpr ReadPolicy policy = {...};  // optional: how read<Foo> reads it (ReadPolicy)
//   };
//
// and the same declaration serves reading and writing, in declared order. There is one record
// reader; a ReadPolicy says where a peer's or the page's form is looser than the strict rules.
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core/result.h"

namespace core::json {

using Json = nlohmann::ordered_json;

// Parses JSON text; a key repeated inside one object fails with "duplicate field `{}`", and text
// nested deeper than kMaxDepth fails before any of it is parsed.
Result<Json> parse(std::string_view text);

// Arrays and objects inside one another, counting the outermost: ample for every record here, and
// far below what the recursive readers and writers could take.
inline constexpr int kMaxDepth = 128;
// A scan of the text alone, without recursion: fails when it nests deeper than kMaxDepth.
Result<> checkDepth(std::string_view text);

// ---- reading policies ------------------------------------------------------------------------

// What an array in a record's place means.
enum class ArrayForm {
  Refused,           // "invalid type: sequence, expected struct X"
  EveryMember,       // every member's value in declared order; too few: "invalid length 2, expected
                     // struct X with 3 elements", too many: "invalid length 4, expected fewer elements in array"
  TrailingDefaults,  // in declared order, `withDefault` members may be left off the end; any other
                     // length: "invalid length 5, expected struct X with 4 elements"
};

// What a key given twice in one object means.
enum class RepeatedKeys {
  Refused,  // the text does not parse: "duplicate field `{}`"
  Listed,   // only a key the record lists fails, when it is read: "duplicate field `{}`"; other keys
            // are skipped (a Json member keeps the later value)
};

// What a member or element that does not read means.
enum class Unreadable {
  Fails,    // the reason above, for the whole value
  Skipped,  // a `withDefault` member keeps its default, a sequence leaves the element out, and
            // anything but an object in a record's place reads as an empty object
};

struct ReadPolicy {
  ArrayForm arrays = ArrayForm::Refused;
  RepeatedKeys repeated = RepeatedKeys::Refused;
  Unreadable unreadable = Unreadable::Fails;

  friend constexpr bool operator==(const ReadPolicy&, const ReadPolicy&) = default;
};

// The records the page sends as command arguments ("request", configurations): an object, or an
// array of every member's value in declared order.
inline constexpr ReadPolicy kPageForm{ArrayForm::EveryMember};

// A parsed text with the places where an object repeated a key: (object's JSON pointer, key).
struct Document {
  Json root;
  std::set<std::pair<std::string, std::string>> repeated;
};

// Parses JSON text; with RepeatedKeys::Listed a repeated key is noted, not refused, and the later
// value kept.
Result<Document> parse(std::string_view text, RepeatedKeys repeated);

// The first key repeated in the object at `pointer` or, unless `only`, anywhere inside it.
const std::pair<std::string, std::string>* repeatedWithin(const std::set<std::pair<std::string, std::string>>& repeated,
                                                          std::string_view pointer, bool only = false);

// Compact text of a value.
std::string dump(const Json& value);
// Two-space indented text, as the data files are written.
std::string dumpPretty(const Json& value);

// How a value is named in a reason: "null", "boolean `true`", "integer `5`", "string \"x\""...
std::string describe(const Json& value);

inline std::string invalidType(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}
inline std::string invalidValue(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}
inline std::string missingField(std::string_view key) { return fmt::format("missing field `{}`", key); }

template <class T, class Enable = void>
struct Codec;

template <class T>
Result<T> read(const Json& value) {
  return Codec<T>::read(value);
}
template <class T>
Json write(const T& value) {
  return Codec<T>::write(value);
}
template <class T>
std::string expected() {
  return Codec<T>::expected();
}
// Parse and read in one step.
template <class T>
Result<T> readText(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return fail(parsed.error());
  return read<T>(*parsed);
}
// The same under a policy, which holds for the records at every depth of the value.
template <class T>
Result<T> readText(std::string_view text, const ReadPolicy& policy);
// A value already parsed, under a policy (a parsed value has no repeated keys left to see).
template <class T>
Result<T> read(const Json& value, const ReadPolicy& policy);

// ---- records ---------------------------------------------------------------------------------

template <class T>
struct Record;  // specialise per record

enum class Presence { Required, Default, OmitIfNone };

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
  Presence presence;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
  return {key, member, Presence::Required};
}
template <class C, class M>
constexpr Field<C, M> withDefault(std::string_view key, M C::*member) {
  return {key, member, Presence::Default};
}
template <class C, class M>
constexpr Field<C, M> omitIfNone(std::string_view key, M C::*member) {
  return {key, member, Presence::OmitIfNone};
}

template <class T>
concept HasRecord = requires {
  Record<T>::fields;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// ---- scalars ---------------------------------------------------------------------------------

template <>
struct Codec<Json> {
  static Result<Json> read(const Json& v) { return v; }
  static Json write(const Json& v) { return v; }
  static std::string expected() { return "any valid JSON value"; }
};

template <>
struct Codec<std::string> {
  static Result<std::string> read(const Json& v) {
    if (!v.is_string()) return fail(invalidType(v, expected()));
    return v.get_ref<const std::string&>();
  }
  static Json write(const std::string& v) { return v; }
  static std::string expected() { return "a string"; }
};

template <>
struct Codec<bool> {
  static Result<bool> read(const Json& v) {
    if (!v.is_boolean()) return fail(invalidType(v, expected()));
    return v.get<bool>();
  }
  static Json write(bool v) { return v; }
  static std::string expected() { return "a boolean"; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string expected() { return fmt::format("{}{}", std::is_signed_v<T> ? 'i' : 'u', sizeof(T) * 8); }
  static Result<T> read(const Json& v) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail(invalidValue(v, expected()));
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0 || static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return fail(invalidValue(v, expected()));
      } else {
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return fail(invalidValue(v, expected()));
      }
      return static_cast<T>(i);
    }
    return fail(invalidType(v, expected()));
  }
  static Json write(T v) { return v; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static std::string expected() { return sizeof(T) == 4 ? "f32" : "f64"; }
  static Result<T> read(const Json& v) {
    if (!v.is_number()) return fail(invalidType(v, expected()));
    return v.get<T>();
  }
  // A 32-bit value is written as its own shortest decimal (0.7, not 0.699999988079071), which
  // reads back as the same value.
  static Json write(T v) {
    if constexpr (sizeof(T) == 4) {
      if (std::isfinite(v)) {
        const auto text = fmt::format("{}", v);
        double wide = v;
        std::from_chars(text.data(), text.data() + text.size(), wide);
        return wide;
      }
    }
    return v;
  }
};

// ---- enumerations ----------------------------------------------------------------------------

// "unknown variant `x`, expected one of `a`, `b`": a name that none of `names` is.
std::string unknownVariant(std::string_view found, std::span<const std::string_view> names);

// An enumeration named in JSON by one text per enumerator, in enumerator order from 0:
//
//   template <> struct core::json::Variants<Color> {
//     static constexpr std::array<std::string_view, 2> names = {"red", "green"};
//   };
//
// It reads from its text ("red") or from an object whose only member is the text with the value
// null ({"red": null}), and is written as the text.
template <class E>
struct Variants;

template <class E>
concept HasVariants = std::is_enum_v<E> && requires {
  Variants<E>::names;
};

template <class E>
std::string_view variantName(E value) {
  return Variants<E>::names[static_cast<std::size_t>(value)];
}

template <class E>
struct Codec<E, std::enable_if_t<HasVariants<E>>> {
  static std::string expected() { return "string or map"; }
  static Result<E> read(const Json& v) {
    if (v.is_string()) return named(v.get_ref<const std::string&>());
    if (!v.is_object()) return fail(invalidType(v, expected()));
    if (v.size() != 1) return fail(invalidValue(v, "map with a single key"));
    if (!v.begin().value().is_null()) return fail(invalidType(v.begin().value(), "unit"));
    return named(v.begin().key());
  }
  static Json write(E value) { return std::string(variantName(value)); }

 private:
  static Result<E> named(std::string_view text) {
    const auto& names = Variants<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == text) return static_cast<E>(i);
    return fail(unknownVariant(text, names));
  }
};

// ---- containers ------------------------------------------------------------------------------

template <class T, class Enable = void>
struct Reader;

template <class T>
struct Codec<std::optional<T>> {
  static std::string expected() { return "option"; }
  static Result<std::optional<T>> read(const Json& v);
  static Json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static Result<std::vector<T>> read(const Json& v);
  static Json write(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(Codec<T>::write(item));
    return out;
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static std::string expected() { return fmt::format("an array of length {}", N); }
  static Result<std::array<T, N>> read(const Json& v) {
    if (!v.is_array()) return fail(invalidType(v, expected()));
    if (v.size() != N) return fail(fmt::format("invalid length {}, expected {}", v.size(), expected()));
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto r = Codec<T>::read(v[i]);
      if (!r) return fail(r.error());
      out[i] = std::move(*r);
    }
    return out;
  }
  static Json write(const std::array<T, N>& v) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(Codec<T>::write(item));
    return out;
  }
};

// Maps keep their keys sorted, as a sorted map does.
template <class T>
struct Codec<std::map<std::string, T>> {
  static std::string expected() { return "a map"; }
  static Result<std::map<std::string, T>> read(const Json& v) {
    if (!v.is_object()) return fail(invalidType(v, expected()));
    std::map<std::string, T> out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto r = Codec<T>::read(it.value());
      if (!r) return fail(r.error());
      out.emplace(it.key(), std::move(*r));
    }
    return out;
  }
  static Json write(const std::map<std::string, T>& v) {
    Json out = Json::object();
    for (const auto& [k, item] : v) out[k] = Codec<T>::write(item);
    return out;
  }
};

// ---- the reader ------------------------------------------------------------------------------

// Where a read stands: its policy, the keys the text repeated, and the JSON pointer of the value
// (kept only while there are repeated keys to look up).
struct ReadContext {
  ReadPolicy policy;
  const std::set<std::pair<std::string, std::string>>* repeated = nullptr;
  std::string path;
  // Each record reads under its own declared policy (read<T> of a value), rather than the one
  // policy a caller gave for the whole value.
  bool ownPolicies = false;
  // Where set, the JSON pointer of the value whose reading failed goes there (the innermost one).
  std::optional<std::string>* failedAt = nullptr;

  bool tracksPaths() const { return failedAt || (repeated && !repeated->empty()); }
  void noteFailure() const {
    if (failedAt && !*failedAt) *failedAt = path;
  }
  // A failure that a policy skipped is not where the reading stopped.
  void forgetFailure() const {
    if (failedAt) failedAt->reset();
  }
  bool repeatedHere(std::string_view key) const {
    return repeated && !repeated->empty() && repeated->contains({path, std::string(key)});
  }
  ReadContext child(std::string_view key) const;
  ReadContext child(std::size_t index) const;
};

// The policy read<T> uses for a record of its own accord: its declared one, else the strict one.
template <class T>
constexpr ReadPolicy ownPolicy() {
  if constexpr (requires { Record<T>::policy; }) return Record<T>::policy;
  else return ReadPolicy{};
}

template <class T>
struct RecordReader;

// A record reads through the record reader unless it has a codec of its own; anything else that
// is no option or sequence reads through its codec.
template <class T>
concept ReadAsRecord = HasRecord<T> && requires {
  Codec<T>::kRecordCodec;
};

template <class T, class Enable>
struct Reader {
  static Result<T> read(const Json& v, const ReadContext& at) {
    Result<T> r = [&] {
      if constexpr (ReadAsRecord<T>) return RecordReader<T>::read(v, at);
      else return Codec<T>::read(v);
    }();
    if (!r) at.noteFailure();
    return r;
  }
};

template <class T>
struct Reader<std::optional<T>> {
  static Result<std::optional<T>> read(const Json& v, const ReadContext& at) {
    if (v.is_null()) return std::optional<T>();
    auto r = Reader<T>::read(v, at);
    if (!r) return fail(r.error());
    return std::optional<T>(std::move(*r));
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& v, const ReadContext& at) {
    if (!v.is_array()) {
      at.noteFailure();
      return fail(invalidType(v, Codec<std::vector<T>>::expected()));
    }
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto r = Reader<T>::read(v[i], at.child(i));
      if (r) out.push_back(std::move(*r));
      else if (at.policy.unreadable != Unreadable::Skipped) return fail(r.error());
      else at.forgetFailure();
    }
    return out;
  }
};

template <class T>
struct RecordReader {
  static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;
  static std::string name() { return fmt::format("struct {}", Record<T>::name); }

  static Result<T> read(const Json& v, const ReadContext& context) {
    const ReadContext& at = context.ownPolicies && context.policy != ownPolicy<T>()
                                ? ReadContext{ownPolicy<T>(), context.repeated, context.path, true, context.failedAt}
                                : context;
    T out{};
    std::string error;
    if (v.is_object()) {
      std::apply([&](const auto&... f) { (fromObject(v, at, out, f, error) && ...); }, Record<T>::fields);
    } else if (v.is_array() && at.policy.arrays != ArrayForm::Refused) {
      if (v.size() > count) return fail(tooLong(v.size(), at.policy.arrays));
      std::size_t index = 0;
      std::apply([&](const auto&... f) { (fromArray(v, at, index++, out, f, error) && ...); }, Record<T>::fields);
    } else if (at.policy.unreadable == Unreadable::Skipped) {
      return read(Json::object(), at);
    } else {
      return fail(invalidType(v, name()));
    }
    if (!error.empty()) return fail(std::move(error));
    return out;
  }

 private:
  static std::string lengthError(std::size_t n) {
    return fmt::format("invalid length {}, expected {} with {} element{}", n, name(), count, count == 1 ? "" : "s");
  }
  static std::string tooLong(std::size_t n, ArrayForm form) {
    if (form == ArrayForm::EveryMember) return fmt::format("invalid length {}, expected fewer elements in array", n);
    return lengthError(n);
  }

  template <class M>
  static bool fromObject(const Json& obj, const ReadContext& at, T& out, const Field<T, M>& f, std::string& error) {
    if (at.repeatedHere(f.key)) {
      error = fmt::format("duplicate field `{}`", f.key);
      return false;
    }
    auto it = obj.find(f.key);
    if (it == obj.end()) {
      if (f.presence != Presence::Required || IsOptional<M>::value) return true;
      error = missingField(f.key);
      return false;
    }
    return take(*it, at.child(f.key), f, out, error);
  }

  template <class M>
  static bool fromArray(const Json& arr, const ReadContext& at, std::size_t index, T& out, const Field<T, M>& f,
                        std::string& error) {
    if (index >= arr.size()) {
      if (at.policy.arrays == ArrayForm::TrailingDefaults && f.presence == Presence::Default) return true;
      error = lengthError(arr.size());
      return false;
    }
    return take(arr[index], at.child(index), f, out, error);
  }

  template <class M>
  static bool take(const Json& v, const ReadContext& at, const Field<T, M>& f, T& out, std::string& error) {
    auto r = Reader<M>::read(v, at);
    if (r) {
      out.*(f.member) = std::move(*r);
      return true;
    }
    if (at.policy.unreadable == Unreadable::Skipped && f.presence == Presence::Default) {
      at.forgetFailure();
      return true;
    }
    error = r.error().text;
    return false;
  }
};

template <class T>
Result<std::optional<T>> Codec<std::optional<T>>::read(const Json& v) {
  return Reader<std::optional<T>>::read(v, ReadContext{.ownPolicies = true});
}
template <class T>
Result<std::vector<T>> Codec<std::vector<T>>::read(const Json& v) {
  return Reader<std::vector<T>>::read(v, ReadContext{.ownPolicies = true});
}

// For a record's own codec that builds on the declaration: the reader under a policy, the
// writer, and "struct X".
template <class T>
Result<T> readRecord(const Json& v, const ReadPolicy& policy) {
  return RecordReader<T>::read(v, ReadContext{policy});
}
template <class T>
Json writeRecord(const T& value) {
  Json out = Json::object();
  std::apply(
      [&](const auto&... f) {
        auto put = [&](const auto& field) {
          using M = std::remove_cvref_t<decltype(value.*(field.member))>;
          if constexpr (IsOptional<M>::value) {
            if (field.presence == Presence::OmitIfNone && !(value.*(field.member))) return;
          }
          out[std::string(field.key)] = Codec<M>::write(value.*(field.member));
        };
        (put(f), ...);
      },
      Record<T>::fields);
  return out;
}
template <class T>
std::string recordName() {
  return RecordReader<T>::name();
}

template <class T>
struct Codec<T, std::enable_if_t<HasRecord<T>>> {
  static constexpr bool kRecordCodec = true;
  static std::string expected() { return recordName<T>(); }
  static Result<T> read(const Json& v) {
    return RecordReader<T>::read(v, ReadContext{ownPolicy<T>(), nullptr, "", true});
  }
  static Json write(const T& value) { return writeRecord(value); }
};

template <class T>
Result<T> read(const Json& value, const ReadPolicy& policy) {
  return Reader<T>::read(value, ReadContext{policy});
}

// The reason of a file's reading that stopped at the value `pointer` (a JSON pointer into the text,
// which parsed), followed by where: "missing field `x` at line 3 column 5", the line and column
// (from 1, in bytes) of the value's last character.
std::string atPlace(std::string_view text, std::string_view pointer, std::string_view reason);

// Reads the text of a data file: each record under its own policy, a key given twice in one object
// refused ("duplicate field `x`"), a byte-order mark refused, and a reason that comes from the
// records followed by the place where reading stopped. Syntax errors say their place in the
// parser's own words.
template <class T>
Result<T> readFile(std::string_view text) {
  // The parser would skip a byte-order mark; a data file is JSON from its first byte.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  auto doc = parse(text, RepeatedKeys::Listed);
  if (!doc) return fail(doc.error());
  std::optional<std::string> failedAt;
  auto r = Reader<T>::read(doc->root, ReadContext{ReadPolicy{}, &doc->repeated, "", true, &failedAt});
  if (!r) return fail(atPlace(text, failedAt.value_or(""), r.error().text));
  // A repeated key that no record lists was skipped by the reading, but is refused all the same.
  if (const auto* twice = repeatedWithin(doc->repeated, ""))
    return fail(atPlace(text, twice->first, fmt::format("duplicate field `{}`", twice->second)));
  return r;
}

template <class T>
Result<T> readText(std::string_view text, const ReadPolicy& policy) {
  auto doc = parse(text, policy.repeated);
  if (!doc) return fail(doc.error());
  return Reader<T>::read(doc->root, ReadContext{policy, &doc->repeated, ""});
}

}  // namespace core::json
