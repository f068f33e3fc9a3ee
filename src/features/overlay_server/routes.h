#pragma once
// The overlay server's route table: the pages OBS shows as browser sources, the JSON state they
// poll and the two actions they post. The server owns no data: each data route asks the module
// that owns the state through the producer that module registered, at the moment of the request.
// A route whose owner has registered nothing yet answers its fallback, so pages show their empty
// states until the feature lands.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/loopback_server.h"

namespace overlay_server {

// Answers the body text of a data route from the request's query (as sent, after "?"; most
// routes ignore it); never fails (an escaping exception answers "{}").
using Producer = std::function<std::string(std::string_view query)>;
// Performs an action route's change; its outcome is not reported to the page.
using Action = std::function<void()>;

// The producers and actions the owners registered, by path; part of the module's state record and
// shared with the server's threads, which may still answer a request as the record goes.
struct RouteOwners {
  std::mutex mutex;
  std::map<std::string, Producer, std::less<>> producers;
  std::map<std::string, Action, std::less<>> actions;
};

// Installs the owner's producer or action for one of the table's routes, replacing an earlier
// one; false for a path the table does not have (or of the other kind). Any thread.
bool set_producer(RouteOwners& owners, std::string_view path, Producer producer);
bool set_action(RouteOwners& owners, std::string_view path, Action action);
// Drops every producer and action: the routes answer their fallbacks again.
void clear_producers(RouteOwners& owners);

// A page template by file name ("chat.html" of overlays/); nullopt when it is not embedded.
using PageSource = std::function<std::optional<std::string>(std::string_view file)>;
// The pages embedded in the program.
std::optional<std::string> embedded_page(std::string_view file);

// The helpers every overlay page loads from the server that sent it, at this path of each of the
// three servers, from this file of overlays/.
inline constexpr std::string_view kOverlayKitPath = "/overlay-kit.js";
inline constexpr std::string_view kOverlayKitFile = "overlay-kit.js";
// The helpers' script as the pages are answered (shared with the server's own pages); 404 when it
// is not embedded.
shell::LoopbackServer::Answer overlay_kit(const PageSource& pages);

// The template with the port (and the subtitle style) written in: "{{PORT}}" and "{{STYLE}}".
std::string fill_page(std::string_view page, std::uint16_t port, std::string_view style);
// The subtitle preset named after the first "style=" of the query, "default" unless known.
std::string subtitle_style(std::string_view query);

// The text of timers.json as stored, "[]" without a readable file.
std::string get_timers_state_json();

// One request of a server listening on `port`, its data routes asked of `owners`.
shell::LoopbackServer::Answer answer(const shell::LoopbackServer::Request& request, std::uint16_t port,
                                     const PageSource& pages, RouteOwners& owners);

}  // namespace overlay_server
