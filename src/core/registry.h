#pragma once
// The command registry and dispatcher. A command is a free function registered once under its
// name with its argument keys, in parameter order. The registry is made for a set of injected
// types: a parameter that is a reference to one of them takes no key and is filled from the
// injections the caller hands to dispatch. A synchronous command runs to its end before dispatch
// returns; an asynchronous one returns a QCoro::Task and runs on the event loop.
#include <QCoro/QCoroTask>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/async.h"
#include "core/json.h"
#include "core/result.h"

namespace core {

using json::Json;

struct Reply {
  bool ok = false;
  std::string json;  // the result's JSON text, or the error as a JSON string
};
using Completion = std::function<void(Reply)>;

struct CommandCall {
  std::string name;
  std::optional<Json> args;  // nullopt: the call carried a raw byte body
  Completion complete;
  // Keys that an object inside an argument's value gave twice: (the object's JSON pointer, key).
  std::set<std::pair<std::string, std::string>> repeated = {};
};

enum class Kind { Sync, Async };

Reply okReply(const Json& value);
Reply errorReply(std::string_view message);
// The page sees only the error's text.
inline Reply errorReply(const Error& error) { return errorReply(error.text); }

namespace registry_detail {

template <class P>
using Bare = std::remove_cvref_t<P>;

template <class... Injected>
struct Injectable {
  template <class P>
  static constexpr bool has = (std::is_same_v<Bare<P>, Injected> || ...);
};

template <class F>
struct Signature;
template <class R, class... Ps>
struct Signature<R (*)(Ps...)> {
  using Return = R;
  using Params = std::tuple<Ps...>;
};

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<QCoro::Task<T>> : std::true_type {
  using Value = T;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {
  using Value = T;
};

std::string argumentError(std::string_view key, std::string_view command, std::string_view reason);
Reply writeReply(const std::function<Json()>& produce);
std::string describeException(std::string_view command, std::exception_ptr e);

// Reads one page argument by its key, as the dispatcher's rules say.
template <class P>
Result<Bare<P>> decodeArg(const CommandCall& call, std::string_view key) {
  using T = Bare<P>;
  if (!call.args)
    return fail(
        ErrorKind::BadInput,
        argumentError(key, call.name,
                      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                  call.name, key)));
  const Json* value = nullptr;
  if (call.args->is_object()) {
    auto it = call.args->find(std::string(key));
    if (it != call.args->end()) value = &*it;
  }
  if (!value) {
    if constexpr (json::IsOptional<T>::value) return T{};
    return fail(ErrorKind::BadInput,
                argumentError(key, call.name, fmt::format("command {} missing required key {}", call.name, key)));
  }
  const json::ReadContext at = json::ReadContext{{}, &call.repeated, "", true}.child(key);
  auto r = json::Reader<T>::read(*value, at);
  if (!r) return fail(ErrorKind::BadInput, argumentError(key, call.name, r.error().text));
  // A repeated key that the value's records do not read is refused all the same.
  if (const auto* twice = json::repeatedWithin(call.repeated, at.path))
    return fail(ErrorKind::BadInput, argumentError(key, call.name, fmt::format("duplicate field `{}`", twice->second)));
  return std::move(*r);
}

// The arguments of one call: a page value or an injected reference for every parameter.
template <class Set, class Injections, class... Ps>
class Arguments {
 public:
  // Decodes in parameter order and stops at the first failure.
  Result<> decode(const CommandCall& call, const std::vector<std::string>& keys) {
    std::optional<Error> error;
    std::size_t keyIndex = 0;
    decodeEach(call, keys, keyIndex, error, std::index_sequence_for<Ps...>{});
    if (error) return fail(std::move(*error));
    return {};
  }

  template <class F>
  decltype(auto) apply(F&& fn, const Injections& inj) {
    return applyImpl(std::forward<F>(fn), inj, std::index_sequence_for<Ps...>{});
  }

 private:
  template <class P>
  struct Slot {
    using type = std::optional<Bare<P>>;
  };

  template <std::size_t... I>
  void decodeEach(const CommandCall& call, const std::vector<std::string>& keys, std::size_t& keyIndex,
                  std::optional<Error>& error, std::index_sequence<I...>) {
    static_cast<void>((decodeOne<I, Ps>(call, keys, keyIndex, error) && ...));
  }

  template <std::size_t I, class P>
  bool decodeOne(const CommandCall& call, const std::vector<std::string>& keys, std::size_t& keyIndex,
                 std::optional<Error>& error) {
    if constexpr (Set::template has<P>) {
      return true;
    } else {
      auto r = decodeArg<P>(call, keys[keyIndex++]);
      if (!r) {
        error = r.error();
        return false;
      }
      std::get<I>(values_).emplace(std::move(*r));
      return true;
    }
  }

  template <std::size_t I, class P>
  decltype(auto) argument(const Injections& inj) {
    if constexpr (Set::template has<P>) return std::get<Bare<P>&>(inj);
    else return std::move(*std::get<I>(values_));
  }

  template <class F, std::size_t... I>
  decltype(auto) applyImpl(F&& fn, const Injections& inj, std::index_sequence<I...>) {
    return std::forward<F>(fn)(argument<I, Ps>(inj)...);
  }

  std::tuple<typename Slot<Ps>::type...> values_;
};

template <class R>
Reply replyFor(R&& result) {
  using T = Bare<R>;
  if constexpr (IsResult<T>::value) {
    if (!result) return errorReply(result.error());
    if constexpr (std::is_void_v<typename IsResult<T>::Value>) return okReply(nullptr);
    else return writeReply([&] { return json::write<typename IsResult<T>::Value>(*result); });
  } else {
    return writeReply([&] { return json::write<T>(result); });
  }
}

void checkRegistration(std::string_view name, bool taken, std::size_t pageCount, std::size_t keys);

}  // namespace registry_detail

template <class... Injected>
class Registry {
 public:
  // One reference to a value of every injected type, handed to each dispatch.
  using Injections = std::tuple<Injected&...>;

  // Registers a synchronous command; its keys name its page parameters in order.
  template <auto Fn>
  void sync(std::string name, std::vector<std::string> keys) {
    using Sig = registry_detail::Signature<decltype(Fn)>;
    static_assert(!registry_detail::IsTask<typename Sig::Return>::value, "a synchronous command returns a value");
    add(std::move(name), Kind::Sync, std::move(keys), pageCount(std::type_identity<typename Sig::Params>{}),
        [](CommandCall&& call, const std::vector<std::string>& keys, const Injections& inj) {
          runSync<Fn>(std::move(call), keys, inj, std::type_identity<typename Sig::Params>{});
        });
  }

  // Registers an asynchronous command (a coroutine returning QCoro::Task).
  template <auto Fn>
  void async(std::string name, std::vector<std::string> keys) {
    using Sig = registry_detail::Signature<decltype(Fn)>;
    static_assert(registry_detail::IsTask<typename Sig::Return>::value,
                  "an asynchronous command returns a QCoro::Task");
    add(std::move(name), Kind::Async, std::move(keys), pageCount(std::type_identity<typename Sig::Params>{}),
        [](CommandCall&& call, const std::vector<std::string>& keys, const Injections& inj) {
          spawn(runAsync<Fn>(std::move(call), keys, inj, std::type_identity<typename Sig::Params>{}), "command");
        });
  }

  // Returns false, leaving the completion unused, when no command has that exact name.
  bool dispatch(CommandCall call, const Injections& inj) const {
    auto it = entries_.find(std::string_view(call.name));
    if (it == entries_.end()) return false;
    it->second.run(std::move(call), it->second.keys, inj);
    return true;
  }

  bool contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }
  std::optional<Kind> kind(std::string_view name) const {
    auto it = entries_.find(name);
    if (it == entries_.end()) return std::nullopt;
    return it->second.kind;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& [name, entry] : entries_) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  using Set = registry_detail::Injectable<Injected...>;
  template <class... Ps>
  using Arguments = registry_detail::Arguments<Set, Injections, Ps...>;
  using Runner = void (*)(CommandCall&&, const std::vector<std::string>&, const Injections&);
  struct Entry {
    Kind kind;
    std::vector<std::string> keys;
    Runner run;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  template <class... Ps>
  static constexpr std::size_t pageCount(std::type_identity<std::tuple<Ps...>>) {
    return ((Set::template has<Ps> ? 0 : 1) + ... + 0);
  }

  void add(std::string name, Kind kind, std::vector<std::string> keys, std::size_t pageCount, Runner run) {
    registry_detail::checkRegistration(name, entries_.contains(name), pageCount, keys.size());
    entries_.emplace(std::move(name), Entry{kind, std::move(keys), run});
  }

  template <auto Fn, class... Ps>
  static void runSync(CommandCall&& call, const std::vector<std::string>& keys, const Injections& inj,
                      std::type_identity<std::tuple<Ps...>>) {
    Arguments<Ps...> args;
    if (auto decoded = args.decode(call, keys); !decoded) return call.complete(errorReply(decoded.error()));
    Reply reply;
    try {
      if constexpr (std::is_void_v<typename registry_detail::Signature<decltype(Fn)>::Return>) {
        args.apply(Fn, inj);
        reply = okReply(nullptr);
      } else {
        reply = registry_detail::replyFor(args.apply(Fn, inj));
      }
    } catch (...) {
      reply = errorReply(registry_detail::describeException(call.name, std::current_exception()));
    }
    call.complete(std::move(reply));
  }

  template <auto Fn, class... Ps>
  static QCoro::Task<> runAsync(CommandCall call, std::vector<std::string> keys, Injections inj,
                                std::type_identity<std::tuple<Ps...>>) {
    Arguments<Ps...> args;
    if (auto decoded = args.decode(call, keys); !decoded) {
      call.complete(errorReply(decoded.error()));
      co_return;
    }
    Reply reply;
    try {
      using Value = typename registry_detail::IsTask<typename registry_detail::Signature<decltype(Fn)>::Return>::Value;
      if constexpr (std::is_void_v<Value>) {
        auto pendingApply = args.apply(Fn, inj);
        co_await std::move(pendingApply);
        reply = okReply(nullptr);
      } else {
        auto pendingApply2 = args.apply(Fn, inj);
        reply = registry_detail::replyFor(co_await std::move(pendingApply2));
      }
    } catch (...) {
      reply = errorReply(registry_detail::describeException(call.name, std::current_exception()));
    }
    call.complete(std::move(reply));
  }

  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries_;
};

// One call as the page makes it: the arguments' JSON text (text that is not JSON counts as
// arguments that are not an object), then dispatch, or "Command {} not found".
template <class... Injected>
void invoke(const Registry<Injected...>& registry, const typename Registry<Injected...>::Injections& inj,
            std::string name, std::string_view argsJson, Completion complete) {
  // Too deep to be anyone's arguments: said as it is, rather than as arguments that are no object.
  if (auto shallow = json::checkDepth(argsJson); !shallow)
    return complete(errorReply(fmt::format("invalid args for command `{}`: {}", name, shallow.error().text)));
  // A key repeated inside an argument's value fails that argument with its reader's reason; one
  // repeated among the arguments themselves leaves no arguments object.
  auto parsed = json::parse(argsJson, json::RepeatedKeys::Listed);
  const bool usable = parsed && !json::repeatedWithin(parsed->repeated, "", true);
  CommandCall call{name, usable ? std::move(parsed->root) : Json(), complete,
                   usable ? std::move(parsed->repeated) : decltype(parsed->repeated){}};
  if (!registry.dispatch(std::move(call), inj)) complete(errorReply(fmt::format("Command {} not found", name)));
}

}  // namespace core
