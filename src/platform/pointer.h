#pragma once
// Where the mouse pointer is, in the display's device pixels with the origin at the top left of
// the whole desktop. The one pointer reader of the program: callable from any thread.
namespace platform {

struct PointerPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointerPosition&, const PointerPosition&) = default;
};

// (0, 0) when no display can be reached.
PointerPosition pointer_position();

}  // namespace platform
