#pragma once
// Marks for ThreadSanitizer where work passes between threads through Qt: its event queue and
// thread pool synchronise inside Qt, which is not built for the checker, so the checker would see
// the sending thread's writes and the receiving thread's reads as unordered. The sender marks the
// hand-off with the address of what it hands over; the receiver marks taking it over with the same
// address before touching it. Outside a ThreadSanitizer build both are nothing.
#if defined(__SANITIZE_THREAD__)
#define CORVULINE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVULINE_TSAN 1
#endif
#endif

#ifdef CORVULINE_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace core::detail {

// Everything this thread wrote so far happens before whatever follows takenOver(what).
inline void handedOver([[maybe_unused]] const void* what) {
#ifdef CORVULINE_TSAN
  __tsan_release(const_cast<void*>(what));
#endif
}

inline void takenOver([[maybe_unused]] const void* what) {
#ifdef CORVULINE_TSAN
  __tsan_acquire(const_cast<void*>(what));
#endif
}

}  // namespace core::detail
