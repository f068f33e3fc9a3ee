#pragma once
// The command registry and dispatcher. A command is a free function registered once under its
// name with its argument keys, in parameter order; parameters of the types state::AppState,
// native_speech::SpeechHolder and app::Handle are injected and take no key. A synchronous command
// runs to its end before dispatch returns; an asynchronous one returns a QCoro::Task and runs on
// the event loop.
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/handle.h"
#include "core/async.h"
#include "core/json.h"
#include "core/result.h"

namespace app {

using core::json::Json;

struct Reply {
  bool ok = false;
  std::string json;  // the result's JSON text, or the error as a JSON string
};
using Completion = std::function<void(Reply)>;

struct CommandCall {
  std::string name;
  std::optional<Json> args;  // nullopt: the call carried a raw byte body
  Completion complete;
};

struct Injected {
  state::AppState& state;
  native_speech::SpeechHolder& speech;
  Handle& handle;
};

enum class Kind { Sync, Async };

Reply okReply(const Json& value);
Reply errorReply(std::string_view message);
// The page sees only the error's text.
inline Reply errorReply(const core::Error& error) { return errorReply(error.text); }

namespace detail {

template <class P>
using Bare = std::remove_cvref_t<P>;

template <class P>
constexpr bool isInjected = std::is_same_v<Bare<P>, state::AppState> ||
                            std::is_same_v<Bare<P>, native_speech::SpeechHolder> || std::is_same_v<Bare<P>, Handle>;

template <class P>
P& injected(const Injected& inj) {
  if constexpr (std::is_same_v<Bare<P>, state::AppState>) return inj.state;
  else if constexpr (std::is_same_v<Bare<P>, native_speech::SpeechHolder>) return inj.speech;
  else return inj.handle;
}

template <class P>
struct Slot {
  using type = std::optional<Bare<P>>;
};

template <class F>
struct Signature;
template <class R, class... Ps>
struct Signature<R (*)(Ps...)> {
  using Return = R;
  using Params = std::tuple<Ps...>;
  static constexpr std::size_t pageCount = ((isInjected<Ps> ? 0 : 1) + ... + 0);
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
struct IsResult<core::Result<T>> : std::true_type {
  using Value = T;
};

std::string argumentError(std::string_view key, std::string_view command, std::string_view reason);
Reply writeReply(const std::function<Json()>& produce);

// Reads one page argument by its key, as the dispatcher's rules say.
template <class P>
core::Result<Bare<P>> decodeArg(const CommandCall& call, std::string_view key) {
  using T = Bare<P>;
  if (!call.args)
    return core::fail(core::ErrorKind::BadInput, argumentError(
        key, call.name,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", call.name, key)));
  const Json* value = nullptr;
  if (call.args->is_object()) {
    auto it = call.args->find(std::string(key));
    if (it != call.args->end()) value = &*it;
  }
  if (!value) {
    if constexpr (core::json::IsOptional<T>::value) return T{};
    return core::fail(core::ErrorKind::BadInput,
                      argumentError(key, call.name, fmt::format("command {} missing required key {}", call.name, key)));
  }
  auto r = core::json::read<T>(*value);
  if (!r) return core::fail(core::ErrorKind::BadInput, argumentError(key, call.name, r.error().text));
  return std::move(*r);
}

// The arguments of one call: a page value or an injected reference for every parameter.
template <class... Ps>
class Arguments {
 public:
  // Decodes in parameter order and stops at the first failure.
  core::Result<> decode(const CommandCall& call, const std::vector<std::string>& keys, const Injected& inj) {
    std::optional<core::Error> error;
    std::size_t keyIndex = 0;
    decodeEach(call, keys, inj, keyIndex, error, std::index_sequence_for<Ps...>{});
    if (error) return core::fail(std::move(*error));
    return {};
  }

  template <class F>
  decltype(auto) apply(F&& fn, const Injected& inj) {
    return applyImpl(std::forward<F>(fn), inj, std::index_sequence_for<Ps...>{});
  }

 private:
  template <std::size_t... I>
  void decodeEach(const CommandCall& call, const std::vector<std::string>& keys, const Injected& inj,
                  std::size_t& keyIndex, std::optional<core::Error>& error, std::index_sequence<I...>) {
    static_cast<void>((decodeOne<I, Ps>(call, keys, inj, keyIndex, error) && ...));
  }

  template <std::size_t I, class P>
  bool decodeOne(const CommandCall& call, const std::vector<std::string>& keys, const Injected&,
                 std::size_t& keyIndex, std::optional<core::Error>& error) {
    if constexpr (isInjected<P>) {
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
  decltype(auto) argument(const Injected& inj) {
    if constexpr (isInjected<P>) return injected<P>(inj);
    else return std::move(*std::get<I>(values_));
  }

  template <class F, std::size_t... I>
  decltype(auto) applyImpl(F&& fn, const Injected& inj, std::index_sequence<I...>) {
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
    else return writeReply([&] { return core::json::write<typename IsResult<T>::Value>(*result); });
  } else {
    return writeReply([&] { return core::json::write<T>(result); });
  }
}

std::string describeException(std::string_view command, std::exception_ptr e);

}  // namespace detail

class Registry {
 public:
  // Registers a synchronous command; its keys name its page parameters in order.
  template <auto Fn>
  void sync(std::string name, std::vector<std::string> keys) {
    using Sig = detail::Signature<decltype(Fn)>;
    static_assert(!detail::IsTask<typename Sig::Return>::value, "a synchronous command returns a value");
    add(std::move(name), Kind::Sync, std::move(keys), Sig::pageCount,
        [](CommandCall&& call, const std::vector<std::string>& keys, const Injected& inj) {
          runSync<Fn>(std::move(call), keys, inj, std::type_identity<typename Sig::Params>{});
        });
  }

  // Registers an asynchronous command (a coroutine returning QCoro::Task).
  template <auto Fn>
  void async(std::string name, std::vector<std::string> keys) {
    using Sig = detail::Signature<decltype(Fn)>;
    static_assert(detail::IsTask<typename Sig::Return>::value, "an asynchronous command returns a QCoro::Task");
    add(std::move(name), Kind::Async, std::move(keys), Sig::pageCount,
        [](CommandCall&& call, const std::vector<std::string>& keys, const Injected& inj) {
          core::spawn(runAsync<Fn>(std::move(call), keys, inj, std::type_identity<typename Sig::Params>{}), "command");
        });
  }

  // Returns false, leaving the completion unused, when no command has that exact name.
  bool dispatch(CommandCall call, const Injected& inj) const;

  bool contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }
  std::optional<Kind> kind(std::string_view name) const;
  std::vector<std::string> names() const;
  std::size_t size() const { return entries_.size(); }

 private:
  using Runner = void (*)(CommandCall&&, const std::vector<std::string>&, const Injected&);
  struct Entry {
    Kind kind;
    std::vector<std::string> keys;
    Runner run;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  void add(std::string name, Kind kind, std::vector<std::string> keys, std::size_t pageCount, Runner run);

  template <auto Fn, class... Ps>
  static void runSync(CommandCall&& call, const std::vector<std::string>& keys, const Injected& inj, std::type_identity<std::tuple<Ps...>>) {
    detail::Arguments<Ps...> args;
    if (auto decoded = args.decode(call, keys, inj); !decoded) return call.complete(errorReply(decoded.error()));
    Reply reply;
    try {
      if constexpr (std::is_void_v<typename detail::Signature<decltype(Fn)>::Return>) {
        args.apply(Fn, inj);
        reply = okReply(nullptr);
      } else {
        reply = detail::replyFor(args.apply(Fn, inj));
      }
    } catch (...) {
      reply = errorReply(detail::describeException(call.name, std::current_exception()));
    }
    call.complete(std::move(reply));
  }

  template <auto Fn, class... Ps>
  static QCoro::Task<> runAsync(CommandCall call, std::vector<std::string> keys, Injected inj, std::type_identity<std::tuple<Ps...>>) {
    detail::Arguments<Ps...> args;
    if (auto decoded = args.decode(call, keys, inj); !decoded) {
      call.complete(errorReply(decoded.error()));
      co_return;
    }
    Reply reply;
    try {
      using Value = typename detail::IsTask<typename detail::Signature<decltype(Fn)>::Return>::Value;
      if constexpr (std::is_void_v<Value>) {
        co_await args.apply(Fn, inj);
        reply = okReply(nullptr);
      } else {
        reply = detail::replyFor(co_await args.apply(Fn, inj));
      }
    } catch (...) {
      reply = errorReply(detail::describeException(call.name, std::current_exception()));
    }
    call.complete(std::move(reply));
  }

  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries_;
};

// Registers every command of the system.
void registerCommands(Registry& registry);

// The shell's entry for one page call: the arguments' JSON text (text that is not JSON counts as
// arguments that are not an object), then dispatch, or "Command {} not found".
void invoke(const Registry& registry, const Injected& inj, std::string name, std::string_view argsJson,
            Completion complete);

}  // namespace app
