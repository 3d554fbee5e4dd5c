#pragma once

// Qt's thread pools hand a task to their threads through futexes of their own, which
// ThreadSanitizer cannot see, so everything the task carries would look raced. These marks show
// it the hand-off; in other builds they are nothing. Call handingOver() once the task is built,
// just before it is started, and takingOver() first thing when it runs.

#if defined(__SANITIZE_THREAD__)
#define VELMO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMO_TSAN 1
#endif
#endif

#ifdef VELMO_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace velmo::ui {

namespace detail {
inline char poolHandoff;
} // namespace detail

inline void handingOver() {
#ifdef VELMO_TSAN
    __tsan_release(&detail::poolHandoff);
#endif
}

inline void takingOver() {
#ifdef VELMO_TSAN
    __tsan_acquire(&detail::poolHandoff);
#endif
}

} // namespace velmo::ui
