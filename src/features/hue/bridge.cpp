#include "features/hue/bridge.h"

#include <QUrl>

#include <chrono>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "peers/hue/client.h"
#include "peers/hue/credentials.h"
#include "core/async.h"
#include "core/endpoint.h"
#include "core/logging.h"

namespace hue {
namespace {

using core::json::Json;
using namespace std::chrono_literals;

auto logger() { return core::log("hue"); }

// A restore at start-up waits no longer than this for the saved bridge.
constexpr auto kProbeTimeout = 5s;

// Pairing, setting and forgetting each change the shared state and then the file; one at a time,
// so the state and the file never tell two different stories.
core::AsyncMutex& pairingLock() {
  static core::AsyncMutex mutex;
  return mutex;
}

struct LinkSuccess {
  std::string username;
};
struct LinkError {
  std::int32_t type = 0;
  std::string description;
};

}  // namespace
}  // namespace hue

template <>
struct core::json::Record<hue::LinkSuccess> {
  static constexpr std::string_view name = "LinkSuccess";
  static constexpr auto fields = std::make_tuple(field("username", &hue::LinkSuccess::username));
};
template <>
struct core::json::Record<hue::LinkError> {
  static constexpr std::string_view name = "LinkError";
  static constexpr auto fields =
      std::make_tuple(field("type", &hue::LinkError::type), field("description", &hue::LinkError::description));
};

namespace hue {
namespace {

using LinkItem = std::variant<LinkSuccess, LinkError>;

// The pairing answer's first item (none in an empty list), read in its success form or else its
// error form; every item must be readable in one of them.
core::Result<std::optional<LinkItem>> firstLinkItem(const std::string& body) {
  auto parsed = core::json::parse(body);
  if (!parsed) return core::fail(parsed.error());
  if (!parsed->is_array()) return core::fail(core::ErrorKind::BadInput, core::json::invalidType(*parsed, "a sequence"));
  std::optional<LinkItem> first;
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    const auto& item = (*parsed)[i];
    std::optional<LinkItem> read;
    if (item.is_object() && item.contains("success"))
      if (auto success = core::json::read<LinkSuccess>(item["success"])) read = *success;
    if (!read && item.is_object() && item.contains("error"))
      if (auto error = core::json::read<LinkError>(item["error"])) read = *error;
    if (!read)
      return core::fail(core::ErrorKind::BadInput, fmt::format("item {} is neither a success nor an error", i));
    if (!first) first = std::move(read);
  }
  return first;
}

HueStatus unpaired() { return HueStatus{false, std::nullopt, 0, 0}; }

HueStatus statusOf(const State& hue) {
  return HueStatus{hue.connected, hue.bridge_ip, hue.lights.size(), hue.rooms.size()};
}

// The pages learn of the bridge as get_hue_status would answer now.
void tellStatus(SharedState& state) {
  state.status.publishRecord(state.with([](const State& hue) { return statusOf(hue); }));
}

// Saves the pairing and, once it is in the file, sets it in the shared state. A failed save is
// the command's error and leaves the state as the file still has it: a pairing only in memory
// would be gone at the next start, and the helpers that read the file would not see it.
QCoro::Task<core::Result<>> keepPairing(SharedState& state, std::string bridgeIp, std::string username) {
  auto pendingOrdered = pairingLock().lock();
  auto ordered = co_await std::move(pendingOrdered);
  auto saving = saveCredentialsOffThread(bridgeIp, username);
  if (auto saved = co_await std::move(saving); !saved) {
    logger()->warn("Failed to save Hue credentials: {}", saved.error());
    co_return core::fail(saved.error().kind, fmt::format("Failed to save Hue credentials: {}", saved.error().text));
  }
  {
    auto hue = state.lock();
    hue->bridge_ip = std::move(bridgeIp);
    hue->username = std::move(username);
    hue->connected = true;
  }
  tellStatus(state);
  co_return core::Result<>{};
}

}  // namespace

QCoro::Task<core::Result<std::vector<HueBridge>>> hue_discover_bridges() {
  logger()->info("Discovering Hue bridges...");
  auto url = core::endpoint("HUE_DISCOVERY");
  if (QUrl(QString::fromStdString(url)).path().isEmpty()) url += "/";
  // The discovery service is on the internet, not the local network: the HTTP client's usual wait.
  auto asking = request("GET", url, std::nullopt, core::http::Request{}.timeout);
  auto reply = co_await std::move(asking);
  if (!reply) co_return core::fail(framed(std::move(reply.error()), "Discovery request failed: {}"));
  if (!reply->success()) co_return core::fail(reply->failure("Failed to contact Hue discovery service"));
  auto found = core::json::readText<std::vector<DiscoveryResult>>(reply->body);
  if (!found) co_return core::fail(framed(std::move(found.error()), "Failed to parse discovery response: {}"));
  std::vector<HueBridge> bridges;
  for (auto& b : *found)
    bridges.push_back(HueBridge{b.id, b.internalipaddress, fmt::format("Philips Hue ({})", b.internalipaddress)});
  logger()->info("Found {} Hue bridge(s)", bridges.size());
  co_return bridges;
}

QCoro::Task<core::Result<std::string>> hue_link_bridge(std::string bridgeIp, SharedState& state) {
  auto url = bridgeUrl(bridgeIp, {});
  if (!url) co_return core::fail(url.error());
  logger()->info("Attempting to link with bridge at {}", bridgeIp);
  auto asking = request("POST", *url, core::json::dump(Json{{"devicetype", "tollmoor#app"}}));
  auto reply = co_await std::move(asking);
  if (!reply) co_return core::fail(framed(std::move(reply.error()), "Link request failed: {}"));
  auto first = firstLinkItem(reply->body);
  if (!first) co_return core::fail(framed(std::move(first.error()), "Failed to parse link response: {}"));
  if (!*first) co_return core::fail(core::ErrorKind::BadInput, "Unexpected response from bridge");
  if (auto* refused = std::get_if<LinkError>(&**first)) {
    if (refused->type == 101)
      co_return core::fail(core::ErrorKind::Refused,
                           "Link button not pressed. Press the button on your Hue Bridge and try again.");
    co_return core::fail(core::ErrorKind::Refused, fmt::format("Link error: {}", refused->description));
  }
  auto username = std::get<LinkSuccess>(**first).username;
  auto keeping = keepPairing(state, bridgeIp, username);
  if (auto kept = co_await std::move(keeping); !kept) co_return core::fail(std::move(kept.error()));
  logger()->info("Successfully linked with bridge!");
  co_return username;
}

QCoro::Task<core::Result<>> hue_set_credentials(std::string bridgeIp, std::string username, SharedState& state) {
  if (auto checked = checkBridgeAddress(bridgeIp); !checked) co_return core::fail(checked.error());
  auto keeping = keepPairing(state, std::move(bridgeIp), std::move(username));
  if (auto kept = co_await std::move(keeping); !kept) co_return core::fail(std::move(kept.error()));
  logger()->info("Hue credentials set");
  co_return core::Result<>{};
}

QCoro::Task<core::Result<HueStatus>> hue_restore(SharedState& state) {
  auto loading = loadCredentialsOffThread();
  auto saved = co_await std::move(loading);
  if (!saved) co_return unpaired();
  logger()->info("Found saved Hue credentials, restoring connection...");
  auto probe = send(Bridge{saved->bridge_ip, saved->username}, "GET", {"config"}, std::nullopt, kProbeTimeout);
  auto reply = co_await std::move(probe);
  // The body is not read: a bridge that forgot the user name still answers its configuration.
  if (!reply || !reply->success()) {
    logger()->warn("Failed to restore Hue connection - bridge not reachable");
    co_return unpaired();
  }
  {
    auto hue = state.lock();
    hue->bridge_ip = saved->bridge_ip;
    hue->username = saved->username;
    hue->connected = true;
  }
  tellStatus(state);
  logger()->info("Successfully restored Hue connection");
  co_return HueStatus{true, saved->bridge_ip, 0, 0};
}

QCoro::Task<core::Result<>> hue_disconnect(SharedState& state) {
  auto pendingOrdered2 = pairingLock().lock();
  auto ordered = co_await std::move(pendingOrdered2);
  {
    auto hue = state.lock();
    hue->connected = false;
    hue->bridge_ip.reset();
    hue->username.reset();
    hue->lights.clear();
    hue->rooms.clear();
  }
  tellStatus(state);
  auto deleting = deleteCredentialsOffThread();
  co_await std::move(deleting);
  logger()->info("Disconnected from Hue bridge");
  co_return core::Result<>{};
}

QCoro::Task<core::Result<HueStatus>> get_hue_status(SharedState& state) {
  co_return state.with([](const State& hue) { return statusOf(hue); });
}

}  // namespace hue
