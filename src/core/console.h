#pragma once
// Standard output written off the event loop.

namespace core {

// While one of these lives, standard output (the lines of say() and the console log alike) is
// written by a thread of its own: a caller only appends to a buffer, so a slow or stalled reader
// of the output never holds up the event loop, and a burst of lines costs one write, not one per
// line. Lines keep their order. Should the reader fall more than a few megabytes behind, lines are
// dropped and a line says how many. Its end writes out what is left. Without one (the tests),
// every line is written and flushed at once.
class ConsoleThread {
 public:
  ConsoleThread();
  ~ConsoleThread();
  ConsoleThread(const ConsoleThread&) = delete;
  ConsoleThread& operator=(const ConsoleThread&) = delete;
};

}  // namespace core
