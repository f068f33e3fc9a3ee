/*
 * Holds the command table and runs calls against it. invoke() parses the argument text, dispatch()
 * finds the entry by name and hands its runner the call, the entry's keys and the injected
 * records, and the answer goes back through the call's completion.
 */
#include "app/registry.h"

#include "core/logging.h"

namespace app {

Reply okReply(const Json& value) { return {true, core::json::dump(value)}; }

Reply errorReply(std::string_view message) { return {false, core::json::dump(Json(std::string(message)))}; }

namespace detail {

std::string argumentError(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The producer runs inside the try as well, so an exception thrown while the value is being built
// also becomes an error reply.
Reply writeReply(const std::function<Json()>& produce) {
  try {
    // Strict dump: text that is not valid UTF-8 fails the call with the writer's message.
    return {true, produce().dump()};
  } catch (const std::exception& e) {
    return errorReply(e.what());
  }
}

// An exception_ptr can be inspected only by rethrowing it. Anything not derived from
// std::exception keeps the text "unknown error".
std::string describeException(std::string_view command, std::exception_ptr e) {
  std::string what = "unknown error";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  core::log("dispatch")->error("Command {} failed: {}", command, what);
  return fmt::format("Command {} failed: {}", command, what);
}

}  // namespace detail

void Registry::add(std::string name, Kind kind, std::vector<std::string> keys, std::size_t pageCount, Runner run) {
  // Both checks throw before the table is touched. Two page parameters with one key, for example,
  // stop the registration here.
  if (keys.size() != pageCount)
    throw std::logic_error(fmt::format("command {} has {} page parameters but {} keys", name, pageCount, keys.size()));
  if (entries_.contains(name)) throw std::logic_error(fmt::format("command {} registered twice", name));
  entries_.emplace(std::move(name), Entry{kind, std::move(keys), run});
}

bool Registry::dispatch(CommandCall call, const Injected& inj) const {
  auto it = entries_.find(std::string_view(call.name));
  if (it == entries_.end()) return false;
  it->second.run(std::move(call), it->second.keys, inj);
  return true;
}

std::optional<Kind> Registry::kind(std::string_view name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second.kind;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (auto& [name, entry] : entries_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

void invoke(const Registry& registry, const Injected& inj, std::string name, std::string_view argsJson,
            Completion complete) {
  auto parsed = core::json::parse(argsJson);
  // The name and the completion are copied into the call because the next line still needs them
  // when no entry is found. Text that does not parse is passed on as a null Json.
  CommandCall call{name, parsed ? std::move(*parsed) : Json(), complete};
  if (!registry.dispatch(std::move(call), inj)) complete(errorReply(fmt::format("Command {} not found", name)));
}

}  // namespace app
