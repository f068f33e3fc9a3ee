#pragma once
// The overlay server's producers: each module that owns a route's state is plugged into the route
// table here, where the modules and the application's state meet.
namespace state {
struct AppState;
}

namespace app {

// Registers every landed module's producer and action against this state record.
void registerOverlayRoutes(state::AppState& state);

// The notification page's cursor route: the pointer and the window's cached corner, both in the
// logical pixels of Qt's window positions, compact, keys "x", "y", "winX", "winY".
std::string cursorJson(double x, double y, double winX, double winY);

}  // namespace app
