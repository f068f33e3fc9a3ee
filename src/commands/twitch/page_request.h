#pragma once
// Reading of the record arguments the page sends ("request"): an object whose listed keys are
// matched exactly (others skipped), or an array of every member's value in declared order.
// Declare the record with core::json::Record<T> as usual and opt it in with
//   template <> struct core::json::Codec<Foo> : twitch::PageRequestCodec<Foo> {};
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "core/json.h"
#include "core/result.h"

namespace twitch {

template <class T>
struct PageRequestCodec {
  using Json = core::json::Json;
  static constexpr std::size_t count =
      std::tuple_size_v<std::remove_cvref_t<decltype(core::json::Record<T>::fields)>>;

  static std::string expected() { return fmt::format("struct {}", core::json::Record<T>::name); }

  static core::Result<T> read(const Json& v) {
    T out{};
    std::string error;
    if (v.is_object()) {
      std::apply([&](const auto&... f) { (fromObject(v, out, f, error) && ...); }, core::json::Record<T>::fields);
    } else if (v.is_array()) {
      if (v.size() > count) return core::fail(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
      std::size_t index = 0;
      std::apply([&](const auto&... f) { (fromArray(v, index++, out, f, error) && ...); },
                 core::json::Record<T>::fields);
    } else {
      return core::fail(core::json::invalidType(v, expected()));
    }
    if (!error.empty()) return core::fail(std::move(error));
    return out;
  }

  static Json write(const T& value) {
    Json out = Json::object();
    std::apply([&](const auto&... f) { ((out[std::string(f.key)] = core::json::write(value.*(f.member))), ...); },
               core::json::Record<T>::fields);
    return out;
  }

 private:
  template <class M>
  static bool fromObject(const Json& obj, T& out, const core::json::Field<T, M>& f, std::string& error) {
    auto it = obj.find(f.key);
    if (it == obj.end()) {
      if (f.presence != core::json::Presence::Required || core::json::IsOptional<M>::value) return true;
      error = core::json::missingField(f.key);
      return false;
    }
    return take(*it, out.*(f.member), error);
  }

  // The array form carries every member, optional ones included (as null when absent).
  template <class M>
  static bool fromArray(const Json& arr, std::size_t index, T& out, const core::json::Field<T, M>& f,
                        std::string& error) {
    if (index >= arr.size()) {
      error = fmt::format("invalid length {}, expected {} with {} elements", arr.size(), expected(), count);
      return false;
    }
    return take(arr[index], out.*(f.member), error);
  }

  template <class M>
  static bool take(const Json& v, M& into, std::string& error) {
    auto r = core::json::read<M>(v);
    if (!r) {
      error = r.error().text;
      return false;
    }
    into = std::move(*r);
    return true;
  }
};

}  // namespace twitch
