#pragma once
// Where the mouse pointer is and which displays the desktop is made of, in the display's device
// pixels with the origin at the top left of the whole desktop. A reader is callable from any
// thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

struct PointerPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointerPosition&, const PointerPosition&) = default;
};

// One display (monitor) of the desktop.
struct DisplayBounds {
  std::uint64_t id = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool main = false;  // exactly one display of a reading is the main one
  friend bool operator==(const DisplayBounds&, const DisplayBounds&) = default;
};

// The pointer and the displays, read together.
struct Desktop {
  PointerPosition pointer;
  std::vector<DisplayBounds> displays;  // in the system's order, at most 16
};

// How many pixels of a display-capture source one unit of the pointer's coordinates spans: a Mac
// reports points, half a capture's pixels on the displays it is sold with; X11 reports the
// capture's own pixels.
#ifdef __APPLE__
inline constexpr double kSourcePixelsPerPointerUnit = 2.0;
#else
inline constexpr double kSourcePixelsPerPointerUnit = 1.0;
#endif

// Reads the pointer through a connection to the display server of its own, opened by the first
// reading and closed when the reader goes.
class PointerReader {
 public:
  PointerReader();
  ~PointerReader();
  PointerReader(const PointerReader&) = delete;
  PointerReader& operator=(const PointerReader&) = delete;

  // (0, 0) when no display can be reached.
  PointerPosition position();
  // nullopt when no display can be reached.
  std::optional<Desktop> desktop();
  // Lets go of the connection to the display server, so the next reading opens one afresh (to the
  // display the environment names then).
  void reopen();

  struct Connection;  // the platform's own

 private:
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform
