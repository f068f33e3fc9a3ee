#pragma once
// The command registry and dispatcher. A command is a free function registered once under its
// name with its argument keys, in parameter order. A parameter that is a non-const reference takes
// no key: it is filled, by its type, from the injections the caller hands to dispatch (a page value
// is decoded into a temporary, which such a parameter could not take anyway). The registry lists
// no injected types, so a module registers commands that take its own record without knowing of
// any other module's. A synchronous command runs to its end before dispatch returns; an
// asynchronous one returns a QCoro::Task and runs on the event loop.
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
#include <typeindex>
#include <typeinfo>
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

// A type's key among the injections. Taken of a pointer, so that a module that only declares a
// type (the application handle, say) registers commands that take it.
template <class T>
std::type_index injectionKey() {
  return std::type_index(typeid(T*));
}
// The type's name in a message, as it is written in the code.
std::string injectionName(std::type_index key);
// What a command that takes a reference to a type nobody injects answers, and the start-up logs.
std::string missingInjection(std::string_view command, std::string_view type);

// The values a dispatch hands to the commands' non-const reference parameters: one per type,
// found by its type. Made once by the program; it refers to values that outlive every dispatch.
class Injections {
 public:
  template <class T>
  Injections& add(T& value) {
    slots_.push_back({injectionKey<T>(), &value});
    return *this;
  }
  template <class T>
  T* find() const {
    return static_cast<T*>(lookup(injectionKey<T>()));
  }
  bool has(std::type_index type) const { return lookup(type) != nullptr; }

 private:
  void* lookup(std::type_index type) const {
    for (const auto& slot : slots_)
      if (slot.type == type) return slot.value;
    return nullptr;
  }
  struct Slot {
    std::type_index type;
    void* value;
  };
  // A few dozen: a scan of them is cheaper than hashing.
  std::vector<Slot> slots_;
};

namespace registry_detail {

template <class P>
using Bare = std::remove_cvref_t<P>;

template <class P>
constexpr bool isInjected = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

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
template <class... Ps>
class Arguments {
 public:
  // Decodes in parameter order and stops at the first failure.
  Result<> decode(const CommandCall& call, const std::vector<std::string>& keys, const Injections& inj) {
    std::optional<Error> error;
    std::size_t keyIndex = 0;
    decodeEach(call, keys, inj, keyIndex, error, std::index_sequence_for<Ps...>{});
    if (error) return fail(std::move(*error));
    return {};
  }

  template <class F>
  decltype(auto) apply(F&& fn) {
    return applyImpl(std::forward<F>(fn), std::index_sequence_for<Ps...>{});
  }

 private:
  template <class P>
  using Slot = std::conditional_t<isInjected<P>, Bare<P>*, std::optional<Bare<P>>>;

  template <std::size_t... I>
  void decodeEach(const CommandCall& call, const std::vector<std::string>& keys, const Injections& inj,
                  std::size_t& keyIndex, std::optional<Error>& error, std::index_sequence<I...>) {
    static_cast<void>((decodeOne<I, Ps>(call, keys, inj, keyIndex, error) && ...));
  }

  template <std::size_t I, class P>
  bool decodeOne(const CommandCall& call, const std::vector<std::string>& keys, const Injections& inj,
                 std::size_t& keyIndex, std::optional<Error>& error) {
    if constexpr (isInjected<P>) {
      std::get<I>(values_) = inj.find<Bare<P>>();
      if (std::get<I>(values_)) return true;
      error = Error{ErrorKind::Failed, 0, missingInjection(call.name, injectionName(injectionKey<Bare<P>>()))};
      return false;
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
  decltype(auto) argument() {
    if constexpr (isInjected<P>) return *std::get<I>(values_);
    else return std::move(*std::get<I>(values_));
  }

  template <class F, std::size_t... I>
  decltype(auto) applyImpl(F&& fn, std::index_sequence<I...>) {
    return std::forward<F>(fn)(argument<I, Ps>()...);
  }

  std::tuple<Slot<Ps>...> values_;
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

class Registry {
 public:
  // Registers a synchronous command; its keys name its page parameters in order.
  template <auto Fn>
  void sync(std::string name, std::vector<std::string> keys) {
    using Sig = registry_detail::Signature<decltype(Fn)>;
    static_assert(!registry_detail::IsTask<typename Sig::Return>::value, "a synchronous command returns a value");
    add<typename Sig::Params>(std::move(name), Kind::Sync, std::move(keys),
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
    add<typename Sig::Params>(std::move(name), Kind::Async, std::move(keys),
                              [](CommandCall&& call, const std::vector<std::string>& keys, const Injections& inj) {
                                startAsync<Fn>(std::move(call), keys, inj, std::type_identity<typename Sig::Params>{});
                              });
  }

  // Returns false, leaving the completion unused, when no command has that exact name.
  bool dispatch(CommandCall call, const Injections& inj) const {
    auto it = entries_.find(std::string_view(call.name));
    if (it == entries_.end()) return false;
    it->second.run(std::move(call), it->second.keys, inj);
    return true;
  }

  // The commands that take a reference to a type `inj` does not hold, each with that type: the
  // program checks its own once at start, so that no such command waits for a page to call it.
  std::vector<std::pair<std::string, std::string>> missing(const Injections& inj) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, entry] : entries_)
      for (const auto& type : entry.injected)
        if (!inj.has(type)) out.emplace_back(name, injectionName(type));
    std::sort(out.begin(), out.end());
    return out;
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
  template <class... Ps>
  using Arguments = registry_detail::Arguments<Ps...>;
  using Runner = void (*)(CommandCall&&, const std::vector<std::string>&, const Injections&);
  struct Entry {
    Kind kind;
    std::vector<std::string> keys;
    std::vector<std::type_index> injected;
    Runner run;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  template <class Params>
  struct Parameters;
  template <class... Ps>
  struct Parameters<std::tuple<Ps...>> {
    static constexpr std::size_t pageCount = ((registry_detail::isInjected<Ps> ? 0 : 1) + ... + 0);
    static std::vector<std::type_index> injected() {
      std::vector<std::type_index> out;
      (
          [&] {
            if constexpr (registry_detail::isInjected<Ps>) out.push_back(injectionKey<registry_detail::Bare<Ps>>());
          }(),
          ...);
      return out;
    }
  };

  template <class Params>
  void add(std::string name, Kind kind, std::vector<std::string> keys, Runner run) {
    registry_detail::checkRegistration(name, entries_.contains(name), Parameters<Params>::pageCount, keys.size());
    entries_.emplace(std::move(name), Entry{kind, std::move(keys), Parameters<Params>::injected(), run});
  }

  template <auto Fn, class... Ps>
  static void runSync(CommandCall&& call, const std::vector<std::string>& keys, const Injections& inj,
                      std::type_identity<std::tuple<Ps...>>) {
    Arguments<Ps...> args;
    if (auto decoded = args.decode(call, keys, inj); !decoded) return call.complete(errorReply(decoded.error()));
    Reply reply;
    try {
      if constexpr (std::is_void_v<typename registry_detail::Signature<decltype(Fn)>::Return>) {
        args.apply(Fn);
        reply = okReply(nullptr);
      } else {
        reply = registry_detail::replyFor(args.apply(Fn));
      }
    } catch (...) {
      reply = errorReply(registry_detail::describeException(call.name, std::current_exception()));
    }
    call.complete(std::move(reply));
  }

  // Decodes before anything is spawned: the coroutine then holds its arguments and the injected
  // pointers, and no reference to the injections.
  template <auto Fn, class... Ps>
  static void startAsync(CommandCall&& call, const std::vector<std::string>& keys, const Injections& inj,
                         std::type_identity<std::tuple<Ps...>>) {
    Arguments<Ps...> args;
    if (auto decoded = args.decode(call, keys, inj); !decoded) return call.complete(errorReply(decoded.error()));
    spawn(runAsync<Fn, Ps...>(std::move(call), std::move(args)), "command");
  }

  template <auto Fn, class... Ps>
  static QCoro::Task<> runAsync(CommandCall call, Arguments<Ps...> args) {
    Reply reply;
    try {
      using Value = typename registry_detail::IsTask<typename registry_detail::Signature<decltype(Fn)>::Return>::Value;
      if constexpr (std::is_void_v<Value>) {
        auto pendingApply = args.apply(Fn);
        co_await std::move(pendingApply);
        reply = okReply(nullptr);
      } else {
        auto pendingApply2 = args.apply(Fn);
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
void invoke(const Registry& registry, const Injections& inj, std::string name, std::string_view argsJson,
            Completion complete);

}  // namespace core
