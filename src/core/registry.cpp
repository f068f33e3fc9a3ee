#include "core/registry.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "core/logging.h"

namespace core {

Reply okReply(const Json& value) { return {true, json::dump(value)}; }

Reply errorReply(std::string_view message) { return {false, json::dump(Json(std::string(message)))}; }

std::string injectionName(std::type_index key) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(key.name(), nullptr, nullptr, &status),
                                                       &std::free);
  std::string name = status == 0 && readable ? readable.get() : key.name();
  // The key is the pointer's type.
  if (name.ends_with('*')) name.pop_back();
  return name;
}

std::string missingInjection(std::string_view command, std::string_view type) {
  return fmt::format("Command {} takes a {} that this program does not provide", command, type);
}

namespace registry_detail {

std::string argumentError(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Reply writeReply(const std::function<Json()>& produce) {
  try {
    // Strict dump: text that is not valid UTF-8 fails the call with the writer's message.
    return {true, produce().dump()};
  } catch (const std::exception& e) {
    return errorReply(e.what());
  }
}

std::string describeException(std::string_view command, std::exception_ptr e) {
  std::string what = "unknown error";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  log("dispatch")->error("Command {} failed: {}", command, what);
  return fmt::format("Command {} failed: {}", command, what);
}

void checkRegistration(std::string_view name, bool taken, std::size_t pageCount, std::size_t keys) {
  if (keys != pageCount)
    throw std::logic_error(fmt::format("command {} has {} page parameters but {} keys", name, pageCount, keys));
  if (taken) throw std::logic_error(fmt::format("command {} registered twice", name));
}

}  // namespace registry_detail

void invoke(const Registry& registry, const Injections& inj, std::string name, std::string_view argsJson,
            Completion complete) {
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
