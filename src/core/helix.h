#pragma once
// The reader of Helix answers, shared by every module that talks to the Twitch REST API.
//
// Records are declared once with core::json::Record<T> (the same declaration writes them), and
// read from an answer's text with these rules:
// - keys match exactly; keys a record does not list are skipped, whatever their value, even when
//   repeated; a listed key given twice fails with "duplicate field `{}`";
// - a required key that is absent fails with "missing field `{}`"; `withDefault` keys keep the
//   record's default when absent (but still refuse a null); std::optional members may be absent
//   or null;
// - texts take strings only, integers must fit their width, no fraction or exponent;
// - a JSON array in a record's place gives the fields in declared order, `withDefault` ones may
//   be left off the end ("invalid length 2, expected struct X with 4 elements");
// - anything else in a record's place fails as "invalid type: ..., expected struct X".
// A core::json::Json member keeps its value as it came.
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "core/result.h"

namespace core::helix {

using json::Json;

// A parsed answer, with the places where an object repeated a key: (object's pointer, key).
struct Document {
  Json root;
  std::set<std::pair<std::string, std::string>> repeated;
};

// Parses an answer's text. Repeated keys are noted, not refused; the later value is kept.
Result<Document> parse(std::string_view text);

// The pointer of a child: "/data" + "/0".
std::string child(const std::string& path, std::string_view key);
std::string child(const std::string& path, std::size_t index);

template <class T, class Enable = void>
struct Reader {
  static Result<T> read(const Json& v, const Document&, const std::string&) { return json::read<T>(v); }
};

template <class T>
struct Reader<std::optional<T>> {
  static Result<std::optional<T>> read(const Json& v, const Document& doc, const std::string& path) {
    if (v.is_null()) return std::optional<T>();
    auto r = Reader<T>::read(v, doc, path);
    if (!r) return fail(r.error());
    return std::optional<T>(std::move(*r));
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& v, const Document& doc, const std::string& path) {
    if (!v.is_array()) return fail(json::invalidType(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto r = Reader<T>::read(v[i], doc, child(path, i));
      if (!r) return fail(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
};

template <class T>
struct Reader<T, std::enable_if_t<json::HasRecord<T>>> {
  static std::string name() { return fmt::format("struct {}", json::Record<T>::name); }
  static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(json::Record<T>::fields)>>;

  static Result<T> read(const Json& v, const Document& doc, const std::string& path) {
    T out{};
    std::string error;
    if (v.is_object()) {
      std::apply([&](const auto&... f) { (fromObject(v, doc, path, out, f, error) && ...); }, json::Record<T>::fields);
    } else if (v.is_array()) {
      if (v.size() > count) return fail(lengthError(v.size()));
      std::size_t index = 0;
      std::apply([&](const auto&... f) { (fromArray(v, doc, path, index++, out, f, error) && ...); },
                 json::Record<T>::fields);
    } else {
      return fail(json::invalidType(v, name()));
    }
    if (!error.empty()) return fail(std::move(error));
    return out;
  }

 private:
  static std::string lengthError(std::size_t n) {
    return fmt::format("invalid length {}, expected {} with {} elements", n, name(), count);
  }

  template <class M>
  static bool fromObject(const Json& obj, const Document& doc, const std::string& path, T& out,
                         const json::Field<T, M>& f, std::string& error) {
    if (doc.repeated.contains({path, std::string(f.key)})) {
      error = fmt::format("duplicate field `{}`", f.key);
      return false;
    }
    auto it = obj.find(f.key);
    if (it == obj.end()) {
      if (f.presence != json::Presence::Required || json::IsOptional<M>::value) return true;
      error = json::missingField(f.key);
      return false;
    }
    return take(*it, doc, child(path, f.key), out.*(f.member), error);
  }

  template <class M>
  static bool fromArray(const Json& arr, const Document& doc, const std::string& path, std::size_t index, T& out,
                        const json::Field<T, M>& f, std::string& error) {
    if (index >= arr.size()) {
      if (f.presence == json::Presence::Default) return true;
      error = lengthError(arr.size());
      return false;
    }
    return take(arr[index], doc, child(path, index), out.*(f.member), error);
  }

  template <class M>
  static bool take(const Json& v, const Document& doc, const std::string& path, M& into, std::string& error) {
    auto r = Reader<M>::read(v, doc, path);
    if (!r) {
      error = r.error().text;
      return false;
    }
    into = std::move(*r);
    return true;
  }
};

// Parses and reads one answer.
template <class T>
Result<T> read(std::string_view text) {
  auto doc = parse(text);
  if (!doc) return fail(doc.error());
  return Reader<T>::read(doc->root, *doc, "");
}

}  // namespace core::helix
