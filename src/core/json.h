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
//   };
//
// and the same declaration serves reading and writing, in declared order.
#include <nlohmann/json.hpp>

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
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
concept HasRecord = requires { Record<T>::fields; };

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
  static std::string expected() {
    return fmt::format("{}{}", std::is_signed_v<T> ? 'i' : 'u', sizeof(T) * 8);
  }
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
  static Json write(T v) { return v; }
};

// ---- containers ------------------------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
  static std::string expected() { return "option"; }
  static Result<std::optional<T>> read(const Json& v) {
    if (v.is_null()) return std::optional<T>();
    auto r = Codec<T>::read(v);
    if (!r) return fail(r.error());
    return std::optional<T>(std::move(*r));
  }
  static Json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return fail(invalidType(v, expected()));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = Codec<T>::read(item);
      if (!r) return fail(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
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

// ---- records ---------------------------------------------------------------------------------

template <class T>
struct Codec<T, std::enable_if_t<HasRecord<T>>> {
  static std::string expected() { return fmt::format("struct {}", Record<T>::name); }

  static Result<T> read(const Json& v) {
    if (!v.is_object()) return fail(invalidType(v, expected()));
    T out{};
    std::string error;
    std::apply([&](const auto&... f) { (readField(v, out, f, error) && ...); }, Record<T>::fields);
    if (!error.empty()) return fail(std::move(error));
    return out;
  }

  static Json write(const T& value) {
    Json out = Json::object();
    std::apply([&](const auto&... f) { (writeField(out, value, f), ...); }, Record<T>::fields);
    return out;
  }

 private:
  template <class M>
  static bool readField(const Json& obj, T& out, const Field<T, M>& f, std::string& error) {
    auto it = obj.find(f.key);
    if (it == obj.end()) {
      if (f.presence != Presence::Required || IsOptional<M>::value) return true;
      error = missingField(f.key);
      return false;
    }
    auto r = Codec<M>::read(*it);
    if (!r) {
      error = r.error().text;
      return false;
    }
    out.*(f.member) = std::move(*r);
    return true;
  }

  template <class M>
  static void writeField(Json& obj, const T& value, const Field<T, M>& f) {
    if constexpr (IsOptional<M>::value) {
      if (f.presence == Presence::OmitIfNone && !(value.*(f.member))) return;
    }
    obj[std::string(f.key)] = Codec<M>::write(value.*(f.member));
  }
};

}  // namespace core::json
