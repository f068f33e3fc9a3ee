/*
 * Answers the overlay server's requests from one fixed table of paths. A request is looked up,
 * refused if it would change state on behalf of another site, and then answered by the route's
 * kind: a filled page, a script, JSON, or an action run for its effect. Owners plug in by
 * registering functions, which are kept in `RouteOwners` under its mutex. A request copies the
 * function out under that lock and runs it after the lock is released.
 */
#include "features/overlay_server/routes.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <array>

#include "features/settings/app_support.h"
#include "core/files.h"
#include "core/logging.h"

namespace overlay_server {
namespace {

using Answer = shell::LoopbackServer::Answer;
using Request = shell::LoopbackServer::Request;

enum class Kind { Page, Script, Data, Action };

struct Route {
  std::string_view path;
  Kind kind;
  // Page, Script: the file in overlays/. Data: the body until the owner registers a producer.
  std::string_view detail;
  // Drains or changes something: refused to the pages of other sites.
  bool changesState = false;
};

// Pages are also served with one trailing slash; data and action routes are not.
constexpr std::array kRoutes = {
    Route{"/overlay", Kind::Page, "overlay.html"},
    Route{"/tts", Kind::Page, "tts.html"},
    Route{"/chat", Kind::Page, "chat.html"},
    Route{"/tasks", Kind::Page, "tasks.html"},
    Route{"/timers", Kind::Page, "timers.html"},
    Route{"/timeline", Kind::Page, "timeline.html"},
    Route{"/chess", Kind::Page, "chess.html"},
    Route{"/music", Kind::Page, "music.html"},
    Route{"/subtitles", Kind::Page, "subtitles.html"},
    Route{"/dictation", Kind::Page, "dictation.html"},
    Route{"/notifications", Kind::Page, "notifications.html"},
    Route{kOverlayKitPath, Kind::Script, kOverlayKitFile},
    Route{"/api/state", Kind::Data, R"({"gameState":null,"leaderboard":[],"loserBoard":[]})"},
    Route{"/tts/state", Kind::Data, "{}"},
    Route{"/chat/state", Kind::Data, "{}"},
    Route{"/tasks/state", Kind::Data, "{}"},
    Route{"/chess/state", Kind::Data, R"({"gameState":null,"settings":null})"},
    Route{"/music/state", Kind::Data, "{}"},
    Route{"/timers/state", Kind::Data, ""},  // read here: the file belongs to no running module
    Route{"/timeline/state", Kind::Data, "null"},
    Route{"/subtitles/state", Kind::Data, "{}"},
    Route{"/notifications/state", Kind::Data, "{}", true},  // each poll drains the queue
    Route{"/notifications/cursor", Kind::Data, R"({"x":0,"y":0,"winX":0,"winY":0})"},
    Route{"/notifications/dismissed", Kind::Action, "", true},
    Route{"/music/skip", Kind::Action, "", true},
};

// The only styles that `subtitle_style` lets through to the page; any other text in the query
// becomes "default". The array size must follow the list: too many names do not compile, and too
// few leave empty entries that an empty `style=` would match.
constexpr std::array<std::string_view, 11> kSubtitleStyles = {"default",  "pink",   "rainbow", "bold", "yellow", "blue",
                                                              "inverted", "shadow", "clean",   "mono", "caption"};

// What OBS shows while a page is not embedded in this build: nothing, on a transparent ground.
constexpr std::string_view kBlankPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{background:transparent}</style></head>"
    "<body></body></html>";

Answer notFound() { return Answer{.status = 404, .contentType = "text/plain; charset=UTF-8", .body = "Not Found"}; }

const Route* findRoute(std::string_view path) {
  for (const auto& route : kRoutes) {
    if (path == route.path) return &route;
    // Allows exactly one trailing slash: "/chat/" is one character longer than "/chat", starts
    // with it and ends in '/'. "/chat//" is too long, and "/chats" ends in the wrong character.
    if (route.kind == Kind::Page && path.size() == route.path.size() + 1 && path.starts_with(route.path) &&
        path.back() == '/')
      return &route;
  }
  return nullptr;
}

template <class Fn>
bool install(RouteOwners& table, std::string_view path, Kind kind, Fn fn,
             std::map<std::string, Fn, std::less<>> RouteOwners::*slot) {
  const auto* route = findRoute(path);
  // The path must be in the table with the same kind, so a producer for "/music/skip" is turned
  // down and nothing is stored. Registering a path again replaces its earlier function.
  if (!route || route->path != path || route->kind != kind) return false;
  std::lock_guard lock(table.mutex);
  (table.*slot)[std::string(path)] = std::move(fn);
  return true;
}

// The owner's function, copied out so that no lock of this table is held while it runs.
template <class Fn>
std::optional<Fn> ownerOf(RouteOwners& table, std::string_view path,
                          std::map<std::string, Fn, std::less<>> RouteOwners::*slot) {
  std::lock_guard lock(table.mutex);
  const auto& map = table.*slot;
  if (auto it = map.find(path); it != map.end()) return it->second;
  return std::nullopt;
}

std::string produce(RouteOwners& owners, const Route& route, std::string_view query) {
  // Comes before the owner lookup, so a producer registered for this path is not asked.
  if (route.path == "/timers/state") return get_timers_state_json();
  auto producer = ownerOf(owners, route.path, &RouteOwners::producers);
  if (!producer) return std::string(route.detail);
  try {
    return (*producer)(query);
  } catch (const std::exception& e) {
    core::log("overlay_server")->warn("The producer of {} failed: {}", route.path, e.what());
    // A producer that throws gives an empty object whatever the route; the route's own `detail` is
    // used only when no producer is registered.
    return "{}";
  }
}

void perform(RouteOwners& owners, const Route& route) {
  auto action = ownerOf(owners, route.path, &RouteOwners::actions);
  if (!action) return;
  try {
    (*action)();
  } catch (const std::exception& e) {
    core::log("overlay_server")->warn("The action of {} failed: {}", route.path, e.what());
  }
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the marker is not
  // replaced again. With "8080" put in at position 10, it goes on from 14. `from` must not be
  // empty, as an empty text is found at every position and the loop would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

bool set_producer(RouteOwners& owners, std::string_view path, Producer producer) {
  return install(owners, path, Kind::Data, std::move(producer), &RouteOwners::producers);
}

bool set_action(RouteOwners& owners, std::string_view path, Action action) {
  return install(owners, path, Kind::Action, std::move(action), &RouteOwners::actions);
}

// Clears the actions as well as the producers. A request that copied a function out earlier can
// still be running it after this returns, so what the function captures has to outlive that call.
void clear_producers(RouteOwners& owners) {
  std::lock_guard lock(owners.mutex);
  owners.producers.clear();
  owners.actions.clear();
}

std::optional<std::string> embedded_page(std::string_view file) {
  // The ":/" prefix reads from the resources built into the program, not from the disk. The size
  // is passed along because a string_view need not end in a null character.
  QFile page(QStringLiteral(":/overlays/") + QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())));
  if (!page.open(QIODevice::ReadOnly)) return std::nullopt;
  return page.readAll().toStdString();
}

std::string fill_page(std::string_view page, std::uint16_t port, std::string_view style) {
  std::string text(page);
  replaceAll(text, "{{STYLE}}", style);
  replaceAll(text, "{{PORT}}", std::to_string(port));
  return text;
}

std::string subtitle_style(std::string_view query) {
  const auto at = query.find("style=");
  if (at == std::string_view::npos) return "default";
  // Skips the 6 characters of "style=". For "style=pink&x=1" this leaves "pink&x=1", and the cut
  // at '&' leaves "pink"; without an '&' the rest of the query is the value.
  auto value = query.substr(at + 6);
  value = value.substr(0, value.find('&'));
  const bool known = std::find(kSubtitleStyles.begin(), kSubtitleStyles.end(), value) != kSubtitleStyles.end();
  return known ? std::string(value) : "default";
}

std::string get_timers_state_json() {
  auto folder = settings::appSupportFolder();
  if (!folder) return "[]";
  auto text = core::files::readIfExists(*folder / "timers.json");
  // The outer check is for a read that failed, the inner one for a file that does not exist; both
  // give an empty list. The text of an existing file is passed on without parsing it.
  if (!text || !*text) return "[]";
  return std::move(**text);
}

Answer overlay_kit(const PageSource& pages) {
  auto script = pages ? pages(kOverlayKitFile) : std::nullopt;
  // A missing script is a 404, while `answer` replaces a missing page with the blank one.
  if (!script) return notFound();
  return Answer{.contentType = "text/javascript; charset=utf-8", .body = std::move(*script), .shareWithOwnPages = true};
}

Answer answer(const Request& request, std::uint16_t port, const PageSource& pages, RouteOwners& owners) {
  const auto* route = findRoute(request.path);
  if (!route) return notFound();
  // Has to come before the switch, so that a refused request neither drains a queue nor runs an
  // action.
  if (route->changesState && request.fromAnotherSite) return Answer::forbidden();

  Answer reply{.shareWithOwnPages = true};
  switch (route->kind) {
    case Kind::Script:
      return overlay_kit(pages);
    case Kind::Page: {
      // Compares the route's path, not the request's, so "/subtitles/" takes its style from the
      // query too.
      const auto style = route->path == "/subtitles" ? subtitle_style(request.query) : std::string("default");
      auto page = pages ? pages(route->detail) : std::nullopt;
      reply.contentType = "text/html; charset=utf-8";
      reply.body = page ? fill_page(*page, port, style) : std::string(kBlankPage);
      break;
    }
    case Kind::Data:
      reply.contentType = "application/json";
      reply.body = produce(owners, *route, request.query);
      break;
    case Kind::Action:
      perform(owners, *route);
      reply.contentType = "application/json";
      // Sent as well when no action is registered or the action threw, so it does not tell the
      // page that anything happened.
      reply.body = R"({"ok":true})";
      break;
  }
  return reply;
}

}  // namespace overlay_server
