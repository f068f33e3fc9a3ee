#include "core/registry.h"

#include "core/logging.h"

namespace core {

Reply okReply(const Json& value) { return {true, json::dump(value)}; }

Reply errorReply(std::string_view message) { return {false, json::dump(Json(std::string(message)))}; }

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

}  // namespace core
